/*
 * Serves one client's process commands until a read fails. Each loop reads a single command byte.
 * List rebuilds the shared ProcessList for the current session user and sends its encoded answer.
 * Terminate reads an 8-byte header and then the name, and checks them against that same list. So
 * only processes from the client's latest listing can be ended, and the session user is queried
 * again for each command.
 */
#include "service/core/processes/process_commands.h"

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::service {
namespace {

constexpr uint8_t kEnded = 0;
constexpr uint8_t kNotEnded = 1;
// A List answer that succeeds starts with byte 0, so this single 1 byte tells the phone the
// listing was refused.
constexpr uint8_t kListFailed = 1;

}  // namespace

void ServeProcessCommands(CommandStream& client, ProcessList& list,
                          const std::function<std::optional<uid_t>()>& sessionUid) {
    uint8_t command = 0;
    while (client.Read(&command, 1)) {
        if (command == static_cast<uint8_t>(ProcessManagerMsg::List)) {
            // An unset sessionUid function is treated the same as having no session.
            const std::optional<uid_t> owner = sessionUid ? sessionUid() : std::nullopt;
            if (!owner) {
                VLOG_INFO("processes", "no desktop session: the process list is refused");
                client.Answer(&kListFailed, 1);
                continue;
            }
            list.Build(*owner);
            const std::vector<uint8_t> answer = list.EncodeAnswer();
            client.Answer(answer.data(), answer.size());
        } else if (command == static_cast<uint8_t>(ProcessManagerMsg::Terminate)) {
            uint8_t fields[8];
            if (!client.Read(fields, sizeof fields)) break;
            ByteReader r(fields, sizeof fields);
            const uint32_t pid = r.U32Be();
            const uint32_t byteCount = r.U32Be();
            // The length is checked before allocating, so a name can use at most 520 bytes. A
            // larger length closes the client, because the stream position can no longer be
            // trusted.
            if (byteCount > kMaxProcessTextBytes) {
                VLOG_WARN("processes", "a process name of %u bytes; the client is closed", byteCount);
                break;
            }
            std::vector<uint8_t> nameBytes(byteCount);
            if (!client.Read(nameBytes.data(), nameBytes.size())) break;
            const std::string name = Utf16ToUtf8(Utf16FromLe(nameBytes));
            const std::optional<uid_t> owner = sessionUid ? sessionUid() : std::nullopt;
            // Without a session user nothing is ended, and the phone receives kNotEnded.
            const bool ended = owner && list.Terminate(pid, name, *owner);
            const uint8_t answer = ended ? kEnded : kNotEnded;
            client.Answer(&answer, 1);
        }
    }
}

}  // namespace vantric::service
