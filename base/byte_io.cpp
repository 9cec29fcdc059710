/*
 * Reads and writes little- and big-endian integers and raw bytes over a span, with a cursor that
 * only moves forward. Every reader call goes through Take and every writer call through Reserve,
 * which check the length and, on the first overrun, clear ok_ for good so later calls return zero
 * or nothing. A writer either fills a fixed span or appends to a vector it resizes, and the vector
 * form never fails.
 */
#include "base/byte_io.h"

#include <cstring>

namespace vantric {

bool ByteReader::Take(size_t n, const uint8_t*& at) {
    // Comparing n against the bytes left, rather than pos_ + n against the size, cannot overflow
    // because pos_ never passes the size; a failed take leaves pos_ where it was.
    if (!ok_ || n > data_.size() - pos_) {
        ok_ = false;
        return false;
    }
    at = data_.data() + pos_;
    pos_ += n;
    return true;
}

uint8_t ByteReader::U8() {
    const uint8_t* p;
    return Take(1, p) ? p[0] : 0;
}

uint16_t ByteReader::U16Le() {
    const uint8_t* p;
    // Bytes 34 12 give 0x1234 here and 0x3412 from U16Be.
    return Take(2, p) ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
}

uint16_t ByteReader::U16Be() {
    const uint8_t* p;
    return Take(2, p) ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t ByteReader::U32Le() {
    const uint8_t* p;
    if (!Take(4, p)) return 0;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t ByteReader::U32Be() {
    const uint8_t* p;
    if (!Take(4, p)) return 0;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint64_t ByteReader::U64Le() {
    uint64_t lo = U32Le();
    uint64_t hi = U32Le();
    // Once a half fails the other fails too, since failure sticks, and the whole value is zero
    // rather than a half-read number.
    return ok_ ? lo | hi << 32 : 0;
}

uint64_t ByteReader::U64Be() {
    uint64_t hi = U32Be();
    uint64_t lo = U32Be();
    return ok_ ? lo | hi << 32 : 0;
}

std::span<const uint8_t> ByteReader::Bytes(size_t n) {
    const uint8_t* p;
    if (!Take(n, p)) return {};
    return {p, n};
}

bool ByteReader::CopyTo(void* out, size_t n) {
    const uint8_t* p;
    if (!Take(n, p)) {
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, p, n);
    return true;
}

std::span<const uint8_t> ByteReader::Rest() { return Bytes(Remaining()); }

uint8_t* ByteWriter::Reserve(size_t n) {
    if (!ok_) return nullptr;
    if (grow_) {
        // Resizing can move the vector's storage, so the pointer returned holds only until the
        // next write.
        grow_->resize(pos_ + n);
        uint8_t* at = grow_->data() + pos_;
        pos_ += n;
        return at;
    }
    if (n > fixed_.size() - pos_) {
        ok_ = false;
        return nullptr;
    }
    uint8_t* at = fixed_.data() + pos_;
    pos_ += n;
    return at;
}

void ByteWriter::U8(uint8_t v) {
    if (uint8_t* p = Reserve(1)) p[0] = v;
}

void ByteWriter::U16Le(uint16_t v) {
    if (uint8_t* p = Reserve(2)) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}

void ByteWriter::U16Be(uint16_t v) {
    if (uint8_t* p = Reserve(2)) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

void ByteWriter::U32Le(uint32_t v) {
    if (uint8_t* p = Reserve(4))
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void ByteWriter::U32Be(uint32_t v) {
    if (uint8_t* p = Reserve(4))
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void ByteWriter::U64Le(uint64_t v) {
    U32Le(static_cast<uint32_t>(v));
    U32Le(static_cast<uint32_t>(v >> 32));
}

void ByteWriter::U64Be(uint64_t v) {
    U32Be(static_cast<uint32_t>(v >> 32));
    U32Be(static_cast<uint32_t>(v));
}

void ByteWriter::Bytes(const void* data, size_t n) {
    // A zero length still succeeds in Reserve; only the copy is skipped then.
    if (uint8_t* p = Reserve(n); p && n) std::memcpy(p, data, n);
}

void ByteWriter::Zeros(size_t n) {
    if (uint8_t* p = Reserve(n); p && n) std::memset(p, 0, n);
}

}  // namespace vantric
