/*
 * Starts a private Xvfb with posix_spawnp and learns its display number through -displayfd. The
 * server writes the number it picked, ended by a newline, into a pipe handed to it as descriptor
 * 3. The constructor reads that line into name_ as ":N". Stop, also run by the destructor,
 * terminates and reaps the child.
 */
#include "tests/platform/x11/private_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace vantric::test {

PrivateXvfb::PrivateXvfb(const std::string& authorityFile) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. Only the dup2 copy on descriptor 3 survives
    // the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<const char*> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    if (!authorityFile.empty()) {
        argv.push_back("-auth");
        argv.push_back(authorityFile.c_str());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read sees end of file if the server exits without
    // writing.
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd poller{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&poller, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    // name_ stays empty when no digits arrived before a 10-second poll timeout or end of file.
    if (!number.empty()) name_ = ":" + number;
}

PrivateXvfb::~PrivateXvfb() { Stop(); }

void PrivateXvfb::Stop() {
    // pid_ is -1 after a failed spawn or an earlier Stop, so repeated calls do nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace vantric::test
