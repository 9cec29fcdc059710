// What the desktop app's message handler tells its windows. Called on pipe worker threads:
// an implementation hands a copy of each argument to the thread that owns the windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings/settings_record.h"

namespace vantric::app {

class AppEvents {
public:
    virtual ~AppEvents() = default;
    virtual void RemotePartyConnected(const std::u16string& name) = 0;
    virtual void RemotePartyGone() = 0;
    // The account (2528 bytes) or connection (2904 bytes) record's payload as received.
    virtual void AccountInfo(const std::vector<uint8_t>& payload) = 0;
    virtual void ConnectionInfo(const std::vector<uint8_t>& payload) = 0;
    virtual void RelayStateChanged(uint8_t state) = 0;
    // A remote party asks to connect: the user answers (ServiceOp AnswerWaitingParty).
    virtual void ConfirmConnection(const ClientRecord& client) = 0;
    // The party of that client id, asked about, left before it was answered.
    virtual void PartyLeft(uint64_t clientId) = 0;
    // AppMsg::SetAutoStart from the UI program.
    virtual void SetAutoStart(bool enable) = 0;
};

}  // namespace vantric::app
