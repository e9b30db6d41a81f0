#pragma once
// Replacing a data file as a whole: the new text goes to a temporary file beside the old one,
// which then takes the old file's place in one step, so a reader or a crash never meets a
// half-written file. POSIX and Windows each implement it.
#include <cstddef>
#include <functional>
#include <string>

namespace zv::platform {

// Writes bytes to the temporary file, all of them or it throws.
using FileSink = std::function<void(const char* data, size_t size)>;

// Creates a temporary file named `temp_prefix` followed by six characters in the folder of
// `target`, lets `fill` write the new content through the sink, makes it durable and puts it
// in the place of `target` (created when missing) with the target's permissions. On any
// failure the temporary is removed, `target` is untouched and the error is thrown.
void replace_file(const std::string& target, const std::string& temp_prefix,
                  const std::function<void(const FileSink&)>& fill);

// Removes `temp_path` when no writer has it open any more (a replace that was killed); false
// when a live replace still owns it or it cannot be removed.
bool remove_abandoned_temporary(const std::string& temp_path);

// The system's error `err` (errno on POSIX, GetLastError on Windows) for `path`, thrown as
// FileNotFoundError when the file does not exist and as RuntimeError otherwise.
[[noreturn]] void throw_file_error(const std::string& path, int err);

}  // namespace zv::platform
