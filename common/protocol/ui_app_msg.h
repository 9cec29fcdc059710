// Message types of the outside UI program's pipe (`quorel_pipe_ui_app`). Nobody reads a
// reply on this pipe. Type 10 is not used.
#pragma once

#include <cstdint>

namespace vantric {

enum class UiAppMsg : uint16_t {
    AccountInfo = 0,         // AccountRecord (2528 bytes)
    ConnectionInfo = 1,      // ConnectionRecord (2904 bytes)
    PeersInfo = 2,           // the peers text of the data-channel library, at most 10240 bytes
    HostSearchResult = 3,    // JSON
    HostSearchDone = 4,      // none
    VersionInfo = 5,         // the stored versions document (JSON)
    RelayState = 6,          // one byte
    SettingsChanged = 7,     // SettingsBlob
    BluetoothInfo = 8,       // JSON {"addr","name"}
    AddressList = 9,         // UTF-16 address text, no terminator ("\n" when empty)
    Quit = 11,               // none
    RemoveHostResult = 12,   // JSON
    GameDownload = 13,       // JSON
    RemoveGameResult = 14,   // JSON
    ArchiveExtraction = 15,  // JSON
};

// The most bytes of the peers text that UiAppMsg::PeersInfo carries.
inline constexpr uint32_t kPeersInfoMaxBytes = 10240;

}  // namespace vantric
