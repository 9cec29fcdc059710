// A command connection whose phone sent the given bytes and hung up: reads take them in
// order and fail at their end; every answer is read through and taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "service/core/phone/command_stream.h"

namespace vantric::service {

class BytesCommandStream : public CommandStream {
public:
    BytesCommandStream(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    bool Read(void* buffer, size_t length) override {
        if (length > left_) {
            left_ = 0;
            return false;
        }
        if (length > 0) std::memcpy(buffer, data_, length);
        data_ += length;
        left_ -= length;
        return true;
    }

    bool Answer(const void* data, size_t length) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < length; ++i) answered_ += bytes[i];
        return true;
    }

private:
    const uint8_t* data_;
    size_t left_;
    uint8_t answered_ = 0;
};

}  // namespace vantric::service
