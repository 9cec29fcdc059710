// Message types of the service's pipe (`quorel_pipe_service`): the type field of every
// PipeMessage sent to the service. Types 4, 5, 11 and 26-31 carry no action; a type above
// kLastServiceOp is ignored.
#pragma once

#include <cstdint>

namespace vantric {

enum class ServiceOp : uint16_t {
    DevicesChanged = 0,
    GetAddressText = 1,
    GetBluetoothRadio = 2,
    GetCaptureOptions = 3,
    CopyFolderFiles = 6,
    WatchProcess = 7,
    Login = 8,
    GetAccount = 9,
    Logout = 10,
    OpenInputDevices = 12,
    AnswerConnection = 13,
    GetConnectionInfo = 14,
    RenewConnectionPassword = 15,
    GetRelayState = 16,
    RefreshAddresses = 17,
    StartRelay = 18,
    StopRelay = 19,
    AppStarted = 20,
    ProjectorToPeer = 21,
    DisplaysChanged = 22,
    GetHardwareId = 23,
    GetIceServers = 24,
    ListCloudHosts = 25,
    GetCredential = 32,
    HashSha256 = 33,
    LookupHost = 34,
    ListEmulators = 35,
    SaveEmulator = 36,
    DeleteEmulator = 37,
    GetSettings = 38,
    SetSettings = 39,
    IsAppPathMissing = 40,
    SetUserFolders = 41,
    GetUserFolders = 42,
    GetClientHwid = 43,
    GetPeersInfo = 44,
    GetApiBase = 45,
    RequestVersionInfo = 46,
    UpdateHostAlias = 47,
    RequestBluetoothInfo = 48,
    RequestAddressList = 49,
    DisconnectPeer = 50,
    ParseGameProfile = 51,
    RemoveCloudHost = 52,
    InstallGame = 53,
    RemoveGame = 54,
    ExtractArchive = 55,
    GoogleLogin = 56,
    VirtualCameraStart = 57,
    VirtualCameraStop = 58,
    CameraDeviceReady = 59,  // see camera_device_query.h
    // The desktop app's answer to a party it was asked about: AnswerConnection's payload.
    // Reply: one byte, 1 when the party waited for the answer and took it, 0 when the
    // service holds no such waiting party (nothing changed).
    AnswerWaitingParty = 60,
};

inline constexpr uint16_t kLastServiceOp = 60;

}  // namespace vantric
