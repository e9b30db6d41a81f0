/*
 * Starts an Xvfb child process, learns its display number through a pipe and points this process's
 * DISPLAY at it. The constructor leaves pid_ at -1 and fills the error text when a step fails; the
 * destructor stops and reaps a started server, then puts the earlier DISPLAY back. Since the
 * environment belongs to the whole process, nested objects must end in reverse order of creation.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/support/process.h"

namespace zv::test {

Xvfb::Xvfb(const std::string& screen) {
    if (const char* d = std::getenv("DISPLAY")) {
        had_display_ = true;
        previous_display_ = d;
    }
    // Xvfb picks a free display itself and writes its number on the pipe once it accepts
    // connections.
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    const std::vector<std::string> argv = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
        "-nolisten", "tcp", "-noreset", "+extension", "RANDR", "+extension", "XTEST"};
    // Built before the fork, so the child only has to redirect its output and exec.
    auto args = c_argv(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        error_ = std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execvp(args[0], args.data());
        // _exit skips the parent's exit handlers and buffered output, which the child has copies
        // of.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies shows up as end of file.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The short wait lets the loop check its 20 second deadline.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not start";
        kill(pid, SIGTERM);
        // Reap the child, which may already have exited, so that no zombie remains.
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    // A number read as "99" and a newline becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (had_display_)
        setenv("DISPLAY", previous_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

int Xvfb::run(const std::vector<std::string>& argv, std::string* output) const {
    return run_program(argv, output, {"DISPLAY=" + display_});
}

}  // namespace zv::test
