// The connection of a phone's command service as its command loop sees it: exact reads of
// what the phone sent and whole answers. PhoneCommandStream is the phone's socket; the loop
// itself knows nothing of sockets or threads.
#pragma once

#include <cstddef>

#include "service/core/phone/phone_stream.h"

namespace vantric::service {

class CommandStream {
public:
    virtual ~CommandStream() = default;
    // Exactly length bytes; false when the connection failed or ended first.
    virtual bool Read(void* buffer, size_t length) = 0;
    // The whole answer; false when it cannot be sent.
    virtual bool Answer(const void* data, size_t length) = 0;
};

class PhoneCommandStream : public CommandStream {
public:
    explicit PhoneCommandStream(PhoneStream& phone) : phone_(phone) {}
    bool Read(void* buffer, size_t length) override;
    bool Answer(const void* data, size_t length) override;

private:
    PhoneStream& phone_;
};

}  // namespace vantric::service
