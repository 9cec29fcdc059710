// An Xvfb server of one test, optionally demanding the cookies of an authority file, that
// the test can stop while clients are still connected.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantric::test {

class PrivateXvfb {
public:
    // `authorityFile` empty: the server asks for no cookie.
    explicit PrivateXvfb(const std::string& authorityFile = {});
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // ":N"; empty when the server did not start.
    const std::string& name() const { return name_; }
    std::string number() const { return name_.empty() ? std::string() : name_.substr(1); }
    void Stop();

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace vantric::test
