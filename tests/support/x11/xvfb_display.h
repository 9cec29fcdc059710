// Xvfb servers for tests, started with -displayfd (the server picks a free display number).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantric::test {

inline constexpr int kXvfbWidth = 3840;
inline constexpr int kXvfbHeight = 1080;

// An Xvfb server of one test, optionally demanding the cookies of an authority file, that
// the test can stop while clients are still connected.
class PrivateXvfb {
public:
    // `authorityFile` empty: the server asks for no cookie. `arguments` are added to the
    // server's command line (for example "-extension", "MIT-SHM" to start it without one).
    explicit PrivateXvfb(const std::string& authorityFile = {}, const std::string& geometry = "640x480x24",
                         const std::vector<std::string>& arguments = {});
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // ":N"; empty when the server did not start.
    const std::string& name() const { return name_; }
    std::string number() const { return name_.empty() ? std::string() : name_.substr(1); }
    pid_t pid() const { return pid_; }
    void Stop();

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Reads the display number an Xvfb started with -displayfd writes to `fd` (waiting up to
// 10 s) and closes `fd`. ":N", or empty when nothing came.
std::string ReadDisplayFd(int fd);

// The test binary's shared server (kXvfbWidth x kXvfbHeight), started on first use, exported
// as DISPLAY and stopped when the process ends. Fails the calling test when Xvfb cannot start.
const std::string& SharedXvfbDisplay();

}  // namespace vantric::test
