#include "service/core/emulators/emulator_commands.h"

#include <string>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/peer/emulator_messages.h"
#include "service/core/emulators/emulator_library.h"

namespace vantric::service {
namespace {

constexpr uint32_t kMaxFramedBytes = 2048;
// An over-long text up to this size is read past, so the next command is found; a longer
// one ends the connection.
constexpr uint32_t kMaxSkippedBytes = 64 * 1024;

enum class TextRead { Ok, TooLong, Failed };

// One framed text: u32 big-endian byte count, then the UTF-16LE bytes.
TextRead ReadText(CommandStream& phone, std::u16string& text) {
    uint8_t header[4];
    if (!phone.Read(header, sizeof header)) return TextRead::Failed;
    const uint32_t n = ByteReader(header, sizeof header).U32Be();
    if (n > kMaxSkippedBytes) return TextRead::Failed;
    std::vector<uint8_t> bytes(n);
    if (n > 0 && !phone.Read(bytes.data(), n)) return TextRead::Failed;
    if (n > kMaxFramedBytes) return TextRead::TooLong;
    text = Utf16FromLe(bytes);
    return TextRead::Ok;
}

}  // namespace

void ServeEmulatorCommands(CommandStream& phone, EmulatorLibrary& library, const std::vector<Emulator>& list) {
    uint8_t command = 0;
    // One command byte at a time: a phone's launch texts may arrive in the same segment.
    while (phone.Read(&command, 1)) {
        if (command == static_cast<uint8_t>(EmulatorServiceMsg::List)) {
            const std::vector<uint8_t> answer = BuildEmulatorList(EmulatorLibrary::ListEntries(list));
            if (!phone.Answer(answer.data(), answer.size())) break;
        } else if (command == static_cast<uint8_t>(EmulatorServiceMsg::Launch)) {
            std::u16string exePath;
            std::u16string romName;
            // Both texts are read, also past an over-long first one, so that the next byte read is
            // the next command.
            const TextRead exe = ReadText(phone, exePath);
            if (exe == TextRead::Failed) break;
            const TextRead rom = ReadText(phone, romName);
            if (rom == TextRead::Failed) break;
            const bool launched =
                exe == TextRead::Ok && rom == TextRead::Ok && library.LaunchFrom(list, exePath, romName);
            const uint8_t answer = launched ? 1 : 0;
            if (!phone.Answer(&answer, 1)) break;
        }
    }
}

}  // namespace vantric::service
