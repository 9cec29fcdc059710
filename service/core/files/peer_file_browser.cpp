/*
 * Dispatches a peer's file messages by their first byte and answers each one over the peer
 * channel. Listing, delete and rename run through FileUser as the desktop user, after LocalPath
 * has turned the wire path into a local one. Uploads and received files go to PeerUploads and
 * PeerReceives, which keep their own jobs per peer. PeerEnded must be called when a peer goes so
 * that those jobs are dropped.
 */
#include "service/core/files/peer_file_browser.h"

#include <algorithm>
#include <vector>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/peer/file_messages.h"
#include "service/core/files/directory_listing.h"
#include "service/core/files/file_actions.h"
#include "service/core/files/known_folders.h"
#include "service/core/files/wire_path.h"

namespace vantric::service {
namespace {

// This is the most codes a known-folders request is read for, one for each code 0 to 6 that
// KnownFolderOfCode maps.
constexpr uint16_t kMostKnownFolders = 7;

}  // namespace

// user_ is built before receives_ and uploads_, which keep a reference to it; the member order in
// the header makes this hold.
PeerFileBrowser::PeerFileBrowser(FilesHost& host, PeerChannel& link, std::string mountTable)
    : host_(host),
      link_(link),
      mountTable_(std::move(mountTable)),
      user_([&host] { return host.DesktopUser(); }),
      receives_(user_, link),
      uploads_(user_, link) {}

int PeerFileBrowser::HandleFileBrowserMessage(uint64_t peerId, std::span<const uint8_t> message) {
    if (message.empty()) return 0;
    ByteReader r(message.subspan(1));
    // Sub-types not listed here are ignored, and every message returns 0.
    switch (static_cast<PeerFileMsg>(message[0])) {
        case PeerFileMsg::ListDirectory:
            if (auto path = ReadWirePath(r)) List(peerId, *path);
            break;
        case PeerFileMsg::Upload:
            if (auto path = ReadWirePath(r)) uploads_.Start(peerId, std::move(*path));
            break;
        case PeerFileMsg::Delete: {
            const auto path = ReadWirePath(r);
            // An unreadable path still gets a failed answer, which echoes an empty path.
            Delete(peerId, path.value_or(u""), path.has_value());
            break;
        }
        case PeerFileMsg::ShowInExplorer:
            if (auto path = ReadWirePath(r)) host_.ShowInFileManager(*path);
            break;
        case PeerFileMsg::CancelTransfer: {
            const uint64_t id = r.U64Be();
            if (r.ok()) uploads_.Cancel(peerId, id);
            break;
        }
        case PeerFileMsg::Rename: {
            const auto from = ReadWirePath(r);
            // The second path is read only if the first one was, so a short message gives a failed
            // rename answer.
            const auto to = from ? ReadWirePath(r) : std::nullopt;
            Rename(peerId, from.value_or(u""), to.value_or(u""), to.has_value());
            break;
        }
        case PeerFileMsg::ResumeUpload: {
            const uint64_t id = r.U64Be();
            const uint64_t offset = r.U64Be();
            // The path is read only after both numbers were read whole.
            auto path = r.ok() ? ReadWirePath(r) : std::nullopt;
            if (path) uploads_.Resume(peerId, id, offset, std::move(*path));
            break;
        }
        // Known folders and received files parse their own data, so they get the raw span rather
        // than the reader.
        case PeerFileMsg::KnownFolders: KnownFolders(peerId, message.subspan(1)); break;
        case PeerFileMsg::ReceiveFile: receives_.Handle(peerId, message.subspan(1)); break;
        case PeerFileMsg::FileInfo:
            if (auto path = ReadWirePath(r)) FileInfo(peerId, *path);
            break;
    }
    return 0;
}

void PeerFileBrowser::PeerEnded(uint64_t peerId) {
    receives_.PeerEnded(peerId);
    uploads_.CancelPeer(peerId);
}

void PeerFileBrowser::List(uint64_t peerId, const std::u16string& wirePath) {
    std::vector<FileEntry> entries;
    const bool roots = IsRootsRequest(wirePath);
    const std::vector<std::u16string> folders =
        roots ? PeerRootFolders(host_.KnownFolders()) : std::vector<std::u16string>{};
    // The known folders are asked of the host outside the identity switch; only the file-system
    // work runs as the desktop user.
    user_.Run([&] { entries = roots ? ListRoots(mountTable_, folders, true) : ListFolder(LocalPath(wirePath)); });
    // Entries go out in chunks of kEntriesPerListing, and each chunk is headed by the total count
    // so the peer can tell when it has them all. An empty listing sends no message, and a failed
    // send ends the listing.
    for (size_t first = 0; first < entries.size(); first += kEntriesPerListing) {
        std::vector<uint8_t> message = FileReplyHeader(FileReply::Listing);
        ByteWriter w(message);
        w.U32Be(static_cast<uint32_t>(entries.size()));
        const size_t end = std::min(entries.size(), first + kEntriesPerListing);
        for (size_t i = first; i < end; ++i) WriteFileEntry(w, entries[i]);
        if (link_.Send(peerId, message) != 0) return;
    }
}

void PeerFileBrowser::Delete(uint64_t peerId, const std::u16string& wirePath, bool valid) {
    bool done = false;
    if (valid) user_.Run([&] { done = DeletePath(LocalPath(wirePath)); });
    std::vector<uint8_t> answer = FileReplyHeader(FileReply::Deleted);
    answer.push_back(done ? 1 : 0);
    AppendText(answer, wirePath);
    link_.Send(peerId, answer);
}

void PeerFileBrowser::Rename(uint64_t peerId, const std::u16string& from, const std::u16string& to, bool valid) {
    bool done = false;
    if (valid) user_.Run([&] { done = RenamePath(LocalPath(from), LocalPath(to)); });
    std::vector<uint8_t> answer = FileReplyHeader(FileReply::Renamed);
    answer.push_back(done ? 1 : 0);
    AppendText(answer, from);
    link_.Send(peerId, answer);
}

void PeerFileBrowser::KnownFolders(uint64_t peerId, std::span<const uint8_t> data) {
    ByteReader r(data);
    // A count above 7 is clamped, so a request for 9 codes reads only the first 7.
    const uint16_t count = std::min(r.U16Be(), kMostKnownFolders);
    if (!r.ok()) return;
    const UserFolders folders = host_.KnownFolders();
    std::vector<uint8_t> listed;
    uint8_t listedCount = 0;
    // Codes with no folder are skipped, so listedCount can be below count. A message cut short is
    // answered with the codes read so far.
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t code = r.U8();
        if (!r.ok()) break;
        const std::optional<std::u16string> path = KnownFolderOfCode(folders, code);
        if (!path) continue;
        listed.push_back(code);
        AppendCountedText(listed, *path);
        ++listedCount;
    }
    // The listed entries are built separately because the count byte has to come before them.
    std::vector<uint8_t> answer = FileReplyHeader(FileReply::KnownFolders);
    answer.push_back(listedCount);
    answer.insert(answer.end(), listed.begin(), listed.end());
    link_.Send(peerId, answer);
}

void PeerFileBrowser::FileInfo(uint64_t peerId, const std::u16string& wirePath) {
    std::vector<uint8_t> answer = FileReplyHeader(FileReply::FileInfo);
    AppendCountedText(answer, wirePath);
    AppendCountedText(answer, DisplayName(LocalPath(wirePath)));
    link_.Send(peerId, answer);
}

}  // namespace vantric::service
