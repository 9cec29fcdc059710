// A phone stream whose far side sent the given bytes and closed: reads return them, then
// the end of the connection; answers fail as toward a phone that hung up.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/net/ipv4.h"
#include "platform/net/local_pair.h"
#include "service/core/phone/phone_stream.h"

namespace vantric::service {

inline std::shared_ptr<PhoneStream> StreamOfBytes(const uint8_t* data, size_t size) {
    platform::SocketHandle phone;
    platform::SocketHandle service;
    if (platform::OpenStreamPair(phone, service) != 0) std::abort();
    // Inputs stay far below the socket buffer, so they are sent whole before anything is read.
    if (size > 0 && platform::SendAll(phone.fd(), data, size) != 0) std::abort();
    phone.Close();
    return std::make_shared<PhoneStream>(std::move(service));
}

}  // namespace vantric::service
