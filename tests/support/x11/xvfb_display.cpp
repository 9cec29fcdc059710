/*
 * Starts Xvfb as a child through posix_spawnp and gives it one end of a pipe as fd 3, so
 * -displayfd reports the display number the server chose. The constructor blocks until that number
 * arrives or ReadDisplayFd gives up; a failed spawn or a silent server leaves the name empty. Stop
 * sends SIGTERM and waits for the child. SharedXvfbDisplay keeps one server in a function-local
 * static, exports its name once as DISPLAY, and unsets the Wayland variables.
 */
#include "tests/support/x11/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace vantric::test {

PrivateXvfb::PrivateXvfb(const std::string& authorityFile, const std::string& geometry,
                         const std::vector<std::string>& arguments) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child, so the dup2 to fd 3 gives the server its only
    // copy of the write end.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes fd 3 in the child, without close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<const char*> argv = {"Xvfb",           "-displayfd", "3",   "-screen", "0",
                                     geometry.c_str(), "-nolisten",  "tcp", "-noreset"};
    if (!authorityFile.empty()) {
        argv.push_back("-auth");
        argv.push_back(authorityFile.c_str());
    }
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a read sees end of file as soon as Xvfb exits without
    // writing a number.
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    name_ = ReadDisplayFd(fds[0]);
}

std::string ReadDisplayFd(int fd) {
    std::string number;
    // Reads one byte at a time until a newline, end of file, an error or 10 s without data; "42\n"
    // gives ":42".
    pollfd poller{fd, POLLIN, 0};
    char c = 0;
    while (poll(&poller, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fd);
    return number.empty() ? std::string() : ":" + number;
}

PrivateXvfb::~PrivateXvfb() { Stop(); }

void PrivateXvfb::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the child, so a stopped server leaves no zombie behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

const std::string& SharedXvfbDisplay() {
    static PrivateXvfb server({}, std::to_string(kXvfbWidth) + "x" + std::to_string(kXvfbHeight) + "x24");
    static const bool exported = [] {
        if (server.name().empty()) return false;
        setenv("DISPLAY", server.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        return true;
    }();
    EXPECT_TRUE(exported) << "Xvfb did not start";
    return server.name();
}

}  // namespace vantric::test
