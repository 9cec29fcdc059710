// The data channel's file messages: PeerFileMsg sub-types (category 6) and the sub-types
// of their answers (HostToPeerMsg::FileReply, first byte 11).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantric {

enum class PeerFileMsg : uint8_t {
    ListDirectory = 0,
    Upload = 1,
    Delete = 2,
    ShowInExplorer = 3,
    CancelTransfer = 4,
    Rename = 5,
    ResumeUpload = 6,
    KnownFolders = 7,
    ReceiveFile = 8,
    FileInfo = 11,
};

enum class FileReply : uint8_t {
    Listing = 0,
    FileInfo = 1,
    Renamed = 2,
    Deleted = 3,
    UploadData = 4,
    UploadCancelled = 5,
    KnownFolders = 6,
    Receive = 7,
};

enum class ReceiveStep : uint8_t { Begin = 0, Data = 1, Cancel = 2 };

enum class ReceiveStatus : uint8_t { Accepted = 0, Complete = 1, Failed = 2, Refused = 3, AlreadyPresent = 4 };

// Upload first-message flags.
inline constexpr uint8_t kUploadFromStart = 0;
inline constexpr uint8_t kUploadContinued = 1;
inline constexpr uint8_t kUploadResumed = 2;

// The largest data-channel message of a transfer, and the entries per listing message.
inline constexpr size_t kFileMessageLimit = 16384;
inline constexpr size_t kEntriesPerListing = 29;

// 0B and the answer's sub-type.
std::vector<uint8_t> FileReplyHeader(FileReply reply);
// u32 big-endian byte count, then the UTF-16LE text.
void AppendCountedText(std::vector<uint8_t>& out, std::u16string_view text);
void AppendText(std::vector<uint8_t>& out, std::u16string_view text);

}  // namespace vantric
