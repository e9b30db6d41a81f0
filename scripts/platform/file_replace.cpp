#include "scripts/platform/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "scripts/core/errors.h"

namespace zv::platform {

void throw_file_error(const std::string& path, int err) {
    const std::string message = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
    if (err == ENOENT) throw FileNotFoundError(message);
    throw RuntimeError(message);
}

namespace {

// A new temporary, locked for as long as this replace owns it: the lock is what tells a sweep
// that the file is not abandoned. A sweep may take the name between its creation and the lock;
// the name then no longer leads to this file, and another is made.
int open_locked_temporary(const std::string& name_template, std::string& name) {
    for (;;) {
        std::vector<char> buffer(name_template.begin(), name_template.end());
        buffer.push_back('\0');
        const int fd = ::mkstemp(buffer.data());
        if (fd < 0) throw_file_error(name_template, errno);
        if (::flock(fd, LOCK_EX) != 0) {
            const int err = errno;
            ::unlink(buffer.data());
            ::close(fd);
            throw_file_error(buffer.data(), err);
        }
        struct stat opened, named;
        if (::fstat(fd, &opened) == 0 && ::stat(buffer.data(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev) {
            name = buffer.data();
            return fd;
        }
        ::close(fd);
    }
}

}  // namespace

void replace_file(const std::string& target, const std::string& temp_prefix,
                  const std::function<void(const FileSink&)>& fill) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::string temp;
    const int fd = open_locked_temporary((folder / (temp_prefix + "XXXXXX")).string(), temp);
    try {
        struct stat old;
        ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644);
        fill([fd, &temp](const char* data, size_t left) {
            while (left > 0) {
                const ssize_t n = ::write(fd, data, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw_file_error(temp, errno);
                }
                data += n;
                left -= static_cast<size_t>(n);
            }
        });
        if (::fsync(fd) != 0) throw_file_error(temp, errno);
        if (::rename(temp.c_str(), target.c_str()) != 0) throw_file_error(target, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        ::close(fd);
        throw;
    }
    ::close(fd);  // only now: the lock is held until the temporary's name is gone
    // Make the rename itself durable.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool remove_abandoned_temporary(const std::string& temp_path) {
    const int fd = ::open(temp_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A live replace holds the lock until it has renamed the file away.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(temp_path.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace zv::platform
