/*
 * Writes and reads the emulator list and the launch request. List texts are counted: a big-endian
 * byte count, then UTF-16LE units, cut to a character limit on writing and rejected over it on
 * reading. Launch texts instead end with a UTF-16 NUL. ParseEmulatorList requires every count to
 * be met and no byte left over, while ParseEmulatorLaunch ignores whatever follows the ROM name's
 * NUL.
 */
#include "common/peer/emulator_messages.h"

#include <algorithm>

#include "base/byte_io.h"
#include "common/peer/peer_protocol.h"

namespace vantric {
namespace {

void WriteCountedText(ByteWriter& w, std::u16string_view text, size_t maxChars) {
    // Example: a 300-unit path with limit 262 is cut to 262 units, and its count is written as 524
    // bytes.
    text = text.substr(0, std::min(text.size(), maxChars));
    w.U32Be(static_cast<uint32_t>(text.size() * 2));
    for (char16_t c : text) w.U16Le(c);
}

std::optional<std::u16string> ReadCountedText(ByteReader& r, size_t maxChars) {
    const uint32_t bytes = r.U32Be();
    // An odd count, a count over the limit, or one longer than the bytes left fails before any
    // unit is read.
    if (!r.ok() || bytes % 2 != 0 || bytes / 2 > maxChars || bytes > r.Remaining()) return std::nullopt;
    std::u16string text;
    for (uint32_t i = 0; i < bytes / 2; ++i) text.push_back(static_cast<char16_t>(r.U16Le()));
    return text;
}

// A UTF-16 text ended by a NUL; nullopt when no NUL follows within the message.
std::optional<std::u16string> ReadTerminated(ByteReader& r) {
    std::u16string text;
    // A lone trailing byte cannot hold a unit, so it ends the loop with nullopt.
    while (r.Remaining() >= 2) {
        const char16_t c = static_cast<char16_t>(r.U16Le());
        if (c == 0) return text;
        text.push_back(c);
    }
    return std::nullopt;
}

void WriteTerminated(ByteWriter& w, std::u16string_view text) {
    for (char16_t c : text) w.U16Le(c);
    // ReadTerminated stops at the first NUL, so a text that holds one comes back cut there.
    w.U16Le(0);
}

}  // namespace

std::vector<uint8_t> BuildEmulatorList(std::span<const EmulatorListEntry> emulators) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    // The list has no type byte, and its count is big-endian.
    w.U32Be(static_cast<uint32_t>(emulators.size()));
    for (const EmulatorListEntry& e : emulators) {
        // Each entry opens with the byte 1, which ParseEmulatorList requires.
        w.U8(1);
        WriteCountedText(w, e.exePath, kMaxEmulatorPathChars);
        WriteCountedText(w, e.displayName, kMaxEmulatorNameChars);
        w.U32Be(static_cast<uint32_t>(e.roms.size()));
        for (const std::u16string& rom : e.roms) WriteCountedText(w, rom, kMaxRomNameChars);
    }
    return out;
}

std::optional<std::vector<EmulatorListEntry>> ParseEmulatorList(std::span<const uint8_t> list) {
    ByteReader r(list);
    const uint32_t count = r.U32Be();
    if (!r.ok()) return std::nullopt;
    std::vector<EmulatorListEntry> result;
    // result grows entry by entry rather than being sized from count, so a huge count fails once
    // the bytes run out.
    for (uint32_t i = 0; i < count; ++i) {
        if (r.U8() != 1) return std::nullopt;
        EmulatorListEntry entry;
        auto path = ReadCountedText(r, kMaxEmulatorPathChars);
        auto name = ReadCountedText(r, kMaxEmulatorNameChars);
        if (!path || !name) return std::nullopt;
        entry.exePath = std::move(*path);
        entry.displayName = std::move(*name);
        const uint32_t roms = r.U32Be();
        if (!r.ok()) return std::nullopt;
        for (uint32_t k = 0; k < roms; ++k) {
            auto rom = ReadCountedText(r, kMaxRomNameChars);
            if (!rom) return std::nullopt;
            entry.roms.push_back(std::move(*rom));
        }
        result.push_back(std::move(entry));
    }
    // Bytes left after the last entry reject the whole list.
    if (r.Remaining() != 0) return std::nullopt;
    return result;
}

std::vector<uint8_t> BuildEmulatorLaunch(std::u16string_view exePath, std::u16string_view romName) {
    // The message opens with the peer message and emulator sub-type bytes, which
    // ParseEmulatorLaunch skips together with the two zero bytes after them.
    std::vector<uint8_t> out = {static_cast<uint8_t>(PeerMsg::Emulators),
                                static_cast<uint8_t>(PeerEmulatorMsg::Launch)};
    ByteWriter w(out);
    w.Zeros(2);
    WriteTerminated(w, exePath);
    w.Zeros(2);
    WriteTerminated(w, romName);
    return out;
}

std::optional<EmulatorLaunchMsg> ParseEmulatorLaunch(std::span<const uint8_t> message) {
    ByteReader r(message);
    // The message is taken whole, type bytes included: two type bytes and two ignored bytes are
    // skipped.
    r.Skip(4);
    if (!r.ok()) return std::nullopt;
    EmulatorLaunchMsg launch;
    auto exe = ReadTerminated(r);
    if (!exe) return std::nullopt;
    // These are the two ignored bytes between the texts; a message that ends before them fails.
    r.Skip(2);
    if (!r.ok()) return std::nullopt;
    auto rom = ReadTerminated(r);
    if (!rom) return std::nullopt;
    launch.exePath = std::move(*exe);
    launch.romName = std::move(*rom);
    return launch;
}

}  // namespace vantric
