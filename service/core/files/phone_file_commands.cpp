/*
 * Serves one phone file session: Handle reads the message type from the first byte and passes the
 * rest to a handler for that type. File handlers parse wire paths, run the file action under the
 * desktop user's identity through user_, and write the answer straight onto transport_. Keyboard
 * and text messages go to the input sinks instead and never end the session. A false return, from
 * Close or any failed send, tells the caller to end the session.
 */
#include "service/core/files/phone_file_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/byte_io.h"
#include "service/core/files/directory_listing.h"
#include "service/core/files/file_actions.h"
#include "service/core/files/known_folders.h"
#include "service/core/files/wire_path.h"
#include "service/core/input/input_service.h"
#include "service/core/input/input_synthesizer.h"
#include "service/core/phone/network.h"
#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {
// user_ gets a callback that asks host for the desktop user; text_ is sized to the input service's
// text limit.
PhoneFileCommands::PhoneFileCommands(CNetwork& transport, PhoneMessageSinks& input, FilesHost& host,
                                     std::string mountTable)
    : transport_(transport),
      input_(input),
      host_(host),
      mountTable_(std::move(mountTable)),
      user_([&host] { return host.DesktopUser(); }),
      text_(InputService::MaxTextBytes()) {}

bool PhoneFileCommands::Handle(std::span<const uint8_t> message) {
    // An empty message carries no type byte; it is ignored and the session continues.
    if (message.empty()) return true;
    const auto data = message.subspan(1);
    switch (static_cast<PhoneFileMsg>(message[0])) {
        case PhoneFileMsg::List: return List(data);
        case PhoneFileMsg::Download: return Download(data);
        case PhoneFileMsg::Delete: return Delete(data);
        case PhoneFileMsg::Rename: return Rename(data);
        case PhoneFileMsg::Close: return false;
        case PhoneFileMsg::TextInputChunk:
            // Add returns text only once a whole text has been assembled from chunks; until then
            // nothing is sent.
            if (auto text = text_.Add(data)) input_.SendTextInput(*text);
            return true;
        case PhoneFileMsg::TypeCharacters: TypeCharacters(data); return true;
        case PhoneFileMsg::KeyboardReport:
            // A report shorter than kKeyboardReportSize is dropped, and bytes beyond it are not
            // passed on.
            if (data.size() >= kKeyboardReportSize) input_.KeyboardReport(data.first(kKeyboardReportSize));
            return true;
        case PhoneFileMsg::DisplayName: return DisplayName(data);
    }
    // A type byte outside the enum is ignored.
    return true;
}

bool PhoneFileCommands::AnswerByte(uint8_t value) { return transport_.Send(&value, 1) >= 0; }

bool PhoneFileCommands::List(std::span<const uint8_t> data) {
    ByteReader r(data);
    // The 4 bytes before the path are not read.
    r.Skip(4);
    const std::optional<std::u16string> path = ReadWirePath(r);
    std::vector<FileEntry> entries;
    if (path) {
        const bool roots = IsRootsRequest(*path);
        const std::vector<std::u16string> folders =
            roots ? PhoneRootFolders(host_.KnownFolders()) : std::vector<std::u16string>{};
        user_.Run([&] { entries = roots ? ListRoots(mountTable_, folders, false) : ListFolder(LocalPath(*path)); });
    }
    // A path that cannot be read gives an empty listing: the count 0 and no entries.
    if (transport_.SendU32(static_cast<uint32_t>(entries.size())) < 0) return false;
    for (const FileEntry& entry : entries) {
        const std::vector<uint8_t> bytes = FileEntryBytes(entry);
        if (transport_.Send(bytes.data(), static_cast<uint32_t>(bytes.size())) < 0) return false;
    }
    return true;
}

bool PhoneFileCommands::Download(std::span<const uint8_t> data) {
    ByteReader r(data);
    const std::optional<std::u16string> path = ReadWirePath(r);
    std::optional<ReadableFile> file;
    if (path) user_.Run([&] { file = OpenRegularFile(LocalPath(*path)); });
    // A file that cannot be opened is announced as empty.
    const uint64_t size = file ? file->size : 0;
    // The 64-bit size goes as two 32-bit words, low half first: 0x140000000 bytes (5 GiB) sends
    // 0x40000000, then 1.
    if (transport_.SendU32(static_cast<uint32_t>(size)) < 0 ||
        transport_.SendU32(static_cast<uint32_t>(size >> 32)) < 0)
        return false;
    if (file) {
        std::vector<uint8_t> piece(kPhoneDownloadPiece);
        uint64_t left = size;
        // A 25000-byte file goes out as pieces of 10240, 10240 and 4520 bytes, each read no larger
        // than what is left.
        while (left > 0) {
            const ssize_t got = read(file->file.fd(), piece.data(), std::min<uint64_t>(piece.size(), left));
            if (got < 0 && errno == EINTR) continue;
            // A file that shrank or failed leaves the phone's count short: end the session.
            if (got <= 0) return false;
            if (transport_.Send(piece.data(), static_cast<uint32_t>(got)) < 0) return false;
            left -= static_cast<uint64_t>(got);
        }
    }
    // An empty send follows the data, also for a file that could not be opened.
    return transport_.Send(nullptr, 0) >= 0;
}

bool PhoneFileCommands::Delete(std::span<const uint8_t> data) {
    ByteReader r(data);
    const std::optional<std::u16string> path = ReadWirePath(r);
    bool done = false;
    if (path) user_.Run([&] { done = DeletePath(LocalPath(*path)); });
    return AnswerByte(done ? kPhoneFileDone : kPhoneFileFailed);
}

bool PhoneFileCommands::Rename(std::span<const uint8_t> data) {
    ByteReader r(data);
    const std::optional<std::u16string> from = ReadWirePath(r);
    // The second path is read only after the first succeeded, so a present to implies a present
    // from.
    const std::optional<std::u16string> to = from ? ReadWirePath(r) : std::nullopt;
    bool done = false;
    if (to) user_.Run([&] { done = RenamePath(LocalPath(*from), LocalPath(*to)); });
    return AnswerByte(done ? kPhoneFileDone : kPhoneFileFailed);
}

bool PhoneFileCommands::DisplayName(std::span<const uint8_t> data) {
    ByteReader r(data);
    const std::optional<std::u16string> path = ReadWirePath(r);
    // An unreadable path is answered with an empty name rather than no answer.
    const std::u16string name = path ? service::DisplayName(LocalPath(*path)) : std::u16string();
    return transport_.SendString(name, kMaxWirePathChars) >= 0;
}

void PhoneFileCommands::TypeCharacters(std::span<const uint8_t> data) {
    ByteReader r(data);
    // The count is a big-endian 32-bit value; a message too short to hold it types nothing.
    const uint32_t count = r.U32Be();
    if (!r.ok()) return;
    // The count is bounded by the bytes that are really there.
    const size_t present = std::min<size_t>(count, r.Remaining());
    const auto characters = r.Bytes(present);
    for (const uint8_t character : characters) input_.TypeCharacter(character);
}

}  // namespace vantric::service
