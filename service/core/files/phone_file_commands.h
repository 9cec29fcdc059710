// A phone's file session (PhoneFileMsg): listings, downloads, delete, rename and display
// names, and the keyboard and text input that the session also carries. Answers are raw
// bytes on the session's transport; every file action takes the desktop user's identity.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "service/core/files/file_user.h"
#include "service/core/files/files_host.h"
#include "service/core/input/text_chunk_assembler.h"

namespace vantric::service {

class CNetwork;
class PhoneMessageSinks;

enum class PhoneFileMsg : uint8_t {
    List = 0,
    Download = 1,
    Delete = 2,
    Rename = 5,
    Close = 6,
    TextInputChunk = 7,
    TypeCharacters = 8,
    KeyboardReport = 9,
    DisplayName = 11,
};

// Answer bytes of Delete and Rename.
inline constexpr uint8_t kPhoneFileDone = 3;
inline constexpr uint8_t kPhoneFileFailed = 4;
// Download reads and sends the file in pieces of this size.
inline constexpr uint32_t kPhoneDownloadPiece = 10240;

class PhoneFileCommands {
public:
    PhoneFileCommands(CNetwork& transport, PhoneMessageSinks& input, FilesHost& host, std::string mountTable);

    // HandlePhoneFileMsg: one message; false ends the session (Close, or an answer that
    // could not be sent).
    bool Handle(std::span<const uint8_t> message);

private:
    bool List(std::span<const uint8_t> data);
    bool Download(std::span<const uint8_t> data);
    bool Delete(std::span<const uint8_t> data);
    bool Rename(std::span<const uint8_t> data);
    bool DisplayName(std::span<const uint8_t> data);
    void TypeCharacters(std::span<const uint8_t> data);
    bool AnswerByte(uint8_t value);

    CNetwork& transport_;
    PhoneMessageSinks& input_;
    FilesHost& host_;
    const std::string mountTable_;
    FileUser user_;
    TextChunkAssembler text_;
};

}  // namespace vantric::service
