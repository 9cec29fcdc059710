// Message types of the desktop app's pipe (`quorel_pipe_app`), sent by the service (and by
// the outside UI program for HostSearch, ConnectToHost and SetAutoStart). Type 11 and types
// above kLastAppMsg have no effect.
#pragma once

#include <cstdint>

namespace vantric {

enum class AppMsg : uint16_t {
    ClientDisconnected = 0,
    BluetoothState = 1,
    AddressList = 2,
    PhoneText = 3,
    PhoneTextAcked = 4,
    ClientConnected = 5,
    OpenFile = 6,
    LaunchProgram = 7,
    ShowInExplorer = 8,
    SessionAction = 9,
    AccountInfo = 10,
    ConfirmConnection = 12,
    ConnectionInfo = 13,
    RelayState = 14,
    ShellExecute = 15,
    HostSearch = 16,
    ConnectToHost = 17,
    SetAutoStart = 18,
    CreateVirtualCamera = 19,
    DestroyVirtualCamera = 20,
    // A party the user was asked about (ConfirmConnection) left before it was answered:
    // u64 client id, little-endian. ClientDisconnected still says when no party is left.
    PartyLeft = 21,
};

inline constexpr uint16_t kLastAppMsg = 21;

// Payload size of AppMsg::ClientConnected: the client's UTF-16 name at its start, zeros after.
inline constexpr uint32_t kClientConnectedPayloadSize = 1664;

}  // namespace vantric
