// The Windows replace: the temporary is written and flushed, then ReplaceFileW puts it in the
// target's place (keeping the target's attributes and security); a target that does not exist
// yet, or a volume where ReplaceFileW refuses, takes MoveFileExW with write-through.
#include "scripts/platform/file_replace.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "scripts/core/errors.h"
#include "scripts/platform/win32.h"

namespace zv::platform {

namespace {

// A replace closes its temporary only just before moving it into place; one untouched for this
// long was left by a process that ended half-way.
constexpr ULONGLONG kAbandonedAfter100ns = 60ULL * 10'000'000ULL;

}  // namespace

void throw_file_error(const std::string& path, int err) {
    const DWORD code = static_cast<DWORD>(err);
    const std::string message = "[WinError " + std::to_string(code) + "] " + win32::error_text(code) + ": '" + path + "'";
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) throw FileNotFoundError(message);
    throw RuntimeError(message);
}

void replace_file(const std::string& target, const std::string& temp_prefix,
                  const std::function<void(const FileSink&)>& fill) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        std::string suffix(6, 'a');
        for (char& c : suffix) c = kChars[random() % (sizeof(kChars) - 1)];
        temp = (folder / (temp_prefix + suffix)).string();
        // Not shared: nobody deletes or reads it while it is being written.
        file = CreateFileW(win32::widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err != ERROR_FILE_EXISTS || attempt >= 100) throw_file_error(temp, static_cast<int>(err));
        }
    }
    const std::wstring wide_temp = win32::widen(temp), wide_target = win32::widen(target);
    try {
        fill([file, &temp](const char* data, size_t left) {
            while (left > 0) {
                const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
                DWORD written = 0;
                if (!WriteFile(file, data, chunk, &written, nullptr))
                    throw_file_error(temp, static_cast<int>(GetLastError()));
                data += written;
                left -= written;
            }
        });
        if (!FlushFileBuffers(file)) throw_file_error(temp, static_cast<int>(GetLastError()));
    } catch (...) {
        CloseHandle(file);
        DeleteFileW(wide_temp.c_str());
        throw;
    }
    CloseHandle(file);
    if (ReplaceFileW(wide_target.c_str(), wide_temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr))
        return;
    if (!MoveFileExW(wide_temp.c_str(), wide_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        DeleteFileW(wide_temp.c_str());
        throw_file_error(target, static_cast<int>(err));
    }
}

bool remove_abandoned_temporary(const std::string& temp_path) {
    const std::wstring path = win32::widen(temp_path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    const auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    if (ticks(now_time) < ticks(data.ftLastWriteTime) + kAbandonedAfter100ns) return false;
    // A replace still writing holds the file unshared, so this fails for it.
    return DeleteFileW(path.c_str()) != FALSE;
}

}  // namespace zv::platform
