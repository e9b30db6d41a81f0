/*
 * Runs a program as a child process with its standard output on a pipe, reads that pipe to the
 * end, then collects the exit status.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zv::test {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int run_program(const std::vector<std::string>& argv, std::string* output, const std::vector<std::string>& environment) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    auto args = c_argv(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stream buffers copied from the parent, which exit
        // would run and flush a second time.
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting before reading could hang: a child blocks once the pipe is full.
    waitpid(pid, &status, 0);
    if (output) *output = std::move(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zv::test
