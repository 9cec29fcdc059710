// Bounds-checked reading and writing of wire messages and records.
// Both classes fail "sticky": once a read or write does not fit, every later call does
// nothing and ok() stays false, so a parser can read a whole layout and check once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantric {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

    uint8_t U8();
    uint16_t U16Le();
    uint16_t U16Be();
    uint32_t U32Le();
    uint32_t U32Be();
    uint64_t U64Le();
    uint64_t U64Be();
    int32_t I32Le() { return static_cast<int32_t>(U32Le()); }
    int32_t I32Be() { return static_cast<int32_t>(U32Be()); }

    // A view of the next n bytes, or an empty span (and failure) when fewer remain.
    std::span<const uint8_t> Bytes(size_t n);
    // Copies the next n bytes into out; zero-fills out on failure.
    bool CopyTo(void* out, size_t n);
    void Skip(size_t n) { (void)Bytes(n); }
    std::span<const uint8_t> Rest();

    size_t Position() const { return pos_; }
    size_t Remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    bool ok() const { return ok_; }

private:
    bool Take(size_t n, const uint8_t*& at);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    // Writes into a fixed buffer; a write that does not fit fails.
    explicit ByteWriter(std::span<uint8_t> out) : fixed_(out) {}
    ByteWriter(void* out, size_t size) : fixed_(static_cast<uint8_t*>(out), size) {}
    // Appends to a growing vector.
    explicit ByteWriter(std::vector<uint8_t>& out) : grow_(&out), pos_(out.size()) {}

    void U8(uint8_t v);
    void U16Le(uint16_t v);
    void U16Be(uint16_t v);
    void U32Le(uint32_t v);
    void U32Be(uint32_t v);
    void U64Le(uint64_t v);
    void U64Be(uint64_t v);
    void Bytes(const void* data, size_t n);
    void Bytes(std::span<const uint8_t> data) { Bytes(data.data(), data.size()); }
    void Zeros(size_t n);

    size_t Position() const { return pos_; }
    bool ok() const { return ok_; }

private:
    uint8_t* Reserve(size_t n);

    std::span<uint8_t> fixed_;
    std::vector<uint8_t>* grow_ = nullptr;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace vantric
