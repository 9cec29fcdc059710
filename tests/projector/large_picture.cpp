/*
 * Builds in memory a PNG of black 8-bit grey pixels whose deflated data stays small, and polls
 * /proc for a process's thread by name. The PNG is its signature, then IHDR, IDAT and IEND chunks,
 * each written by one lambda.
 */
#include "tests/projector/large_picture.h"
#include "tests/support/wait_until.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/byte_io.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A thread's name is the first line of its comm file. If the task folder cannot be read, the loop
// never runs and the result is false.
bool HasThread(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string comm;
        std::ifstream file(task.path() / "comm");
        std::getline(file, comm);
        if (comm == name) return true;
    }
    return false;
}

}  // namespace

Bytes BlackGreyPng(uint32_t width, uint32_t height) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts only the data, while the CRC-32 covers the four type bytes and the data.
    auto chunk = [&png](const char* type, const Bytes& data) {
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        ByteWriter length(png);
        length.U32Be(static_cast<uint32_t>(data.size()));
        png.insert(png.end(), body.begin(), body.end());
        ByteWriter crc(png);
        crc.U32Be(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    Bytes header;
    ByteWriter size(header);
    size.U32Be(width);
    size.U32Be(height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
    chunk("IHDR", header);
    // Each row: filter byte 0 and width zero bytes, deflated as they are made.
    z_stream zs{};
    deflateInit(&zs, 9);
    // One filter byte plus width pixel bytes, all zero; for a width of 4000, each row is 4001
    // bytes.
    const Bytes row(width + 1, 0);
    Bytes compressed;
    Bytes out(1 << 16);
    for (uint32_t y = 0; y < height; ++y) {
        zs.next_in = const_cast<Bytef*>(row.data());
        zs.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // Deflate is called again while a call fills all 64 KiB of output. Only the last row
        // finishes the stream.
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            compressed.insert(compressed.end(), out.begin(), out.end() - zs.avail_out);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
    }
    deflateEnd(&zs);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

bool WaitForThread(pid_t pid, const std::string& name, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return HasThread(pid, name); }, timeout);
}

}  // namespace vantric::test
