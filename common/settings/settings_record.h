// The settings record: the fixed part shared between programs byte for byte, the user
// folders, the allow list of parties let in without asking, and the web API base URL.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vantric {

static_assert(std::endian::native == std::endian::little, "records are copied in native little-endian form");

// How a LAN remote-desktop peer's sign-in is decided.
enum class ConnectivityMode : uint8_t {
    AllowAny = 0,
    NeedConfirm = 1,
    NeedPassword = 2,
    BlockAll = 3,
    AllowListOnly = 4,
    AllowListElseConfirm = 5,
    AllowListElsePassword = 6,
};

// Which LAN host-info queries are answered.
enum class VisibilityMode : uint8_t {
    Everyone = 0,
    AllowListOnly = 1,
    Hidden = 2,
};

struct SettingsCore {
    char16_t szRegion[4];  // exactly "cn" selects the China API endpoint
    uint32_t bAutoStartup;
    ConnectivityMode Connectivity;
    VisibilityMode Visibility;
    char szPsw[17];  // LAN viewer password, at most 16 ASCII characters
    uint8_t padding;
    uint32_t bUnplugXboxWhenDisconnect;
    uint32_t bUnplugDinputWhenDisconnect;
    uint32_t bUnplugDSUWhenDisconnect;
    uint32_t bGrantEasyAccess;
    uint32_t bAllowRemoteConnection;
    char16_t szHostName[260];
    char16_t remoteDesktopEffect[16];  // "2160p", "1440p", "1080p", "720p" or empty
};
static_assert(sizeof(SettingsCore) == 604);
static_assert(offsetof(SettingsCore, szRegion) == 0);
static_assert(offsetof(SettingsCore, bAutoStartup) == 8);
static_assert(offsetof(SettingsCore, Connectivity) == 12);
static_assert(offsetof(SettingsCore, Visibility) == 13);
static_assert(offsetof(SettingsCore, szPsw) == 14);
static_assert(offsetof(SettingsCore, padding) == 31);
static_assert(offsetof(SettingsCore, bUnplugXboxWhenDisconnect) == 32);
static_assert(offsetof(SettingsCore, bUnplugDinputWhenDisconnect) == 36);
static_assert(offsetof(SettingsCore, bUnplugDSUWhenDisconnect) == 40);
static_assert(offsetof(SettingsCore, bGrantEasyAccess) == 44);
static_assert(offsetof(SettingsCore, bAllowRemoteConnection) == 48);
static_assert(offsetof(SettingsCore, szHostName) == 52);
static_assert(offsetof(SettingsCore, remoteDesktopEffect) == 572);

struct UserFolders {
    char16_t szPicSavePath[260];  // where received pictures and files are saved
    char16_t specialFolderAppData[260];
    char16_t specialFolderDesktop[260];
    char16_t specialFolderPictures[260];
    char16_t specialFolderDocuments[260];
    char16_t specialFolderDownloads[260];
    char16_t specialFolderMusic[260];
    char16_t specialFolderVideos[260];
};
static_assert(sizeof(UserFolders) == 4160);
static_assert(offsetof(UserFolders, specialFolderVideos) == 7 * 520);

struct ClientRecord {
    uint64_t clientId;   // the remote party's 8-byte id, compared as one value
    char16_t name[256];  // NUL-terminated
};
static_assert(sizeof(ClientRecord) == 520);
static_assert(offsetof(ClientRecord, name) == 8);

// Parties let in without asking, in insertion order; duplicates are kept.
using AllowList = std::vector<ClientRecord>;

// The most entries whose pipe form still fits one pipe message.
inline constexpr size_t kMaxAllowListEntries = 195;

inline constexpr size_t kSettingsValueCount = 20;
inline constexpr std::array<std::string_view, kSettingsValueCount> kSettingsValueNames = {
    "bAutoStartup",
    "Connectivity",
    "Visibility",
    "bUnplugXboxWhenDisconnect",
    "bUnplugDinputWhenDisconnect",
    "bUnplugDSUWhenDisconnect",
    "bGrantEasyAccess",
    "bAllowRemoteConnection",
    "szPsw",
    "szPicSavePath",
    "szHostName",
    "szRegion",
    "specialFolderAppData",
    "specialFolderDesktop",
    "specialFolderPictures",
    "specialFolderDocuments",
    "specialFolderDownloads",
    "specialFolderMusic",
    "specialFolderVideos",
    "remoteDesktopEffect",
};

struct SettingsRecord {
    SettingsCore core;
    UserFolders folders;
    AllowList allowList;
    char szApiBaseUrl[260];  // derived from szRegion on loading; never stored
    std::array<std::string_view, kSettingsValueCount> SettingsValueNames;
};

// Zeroes the fixed part, the folders and the URL, empties the allow list and fills the
// value-name table.
void InitSettingsRecord(SettingsRecord& record);

// Appends a copy with its name NUL-terminated; refuses (false) once the list holds
// kMaxAllowListEntries entries.
bool AppendAllowListEntry(AllowList& list, const ClientRecord& entry);

// Forces a terminator into the last character of every text field of the fixed part, so
// a record from outside never leaves a text unterminated.
void TerminateTextFields(SettingsCore& core);

}  // namespace vantric
