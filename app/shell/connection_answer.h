// The user's answer to a remote party that asks to connect (ServiceOp AnswerWaitingParty).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/settings/settings_record.h"

namespace vantric::app {

class ServiceLink;

enum class ConnectionDecision : uint8_t {
    Reject = 0,
    Accept = 1,
    AcceptAndAllow = 2,  // accept, and let the party in without asking from now on
};

inline constexpr size_t kConnectionAnswerSize = 1 + sizeof(ClientRecord);

// The decision byte, then the party's record as the service sent it (521 bytes).
std::vector<uint8_t> BuildConnectionAnswer(ConnectionDecision decision, const ClientRecord& party);

// Sends the decision as ServiceOp::AnswerWaitingParty; true when the service held the party
// waiting and took the answer, false (logged) when it holds no such party any more or the
// exchange failed. Blocks: never called on the GUI thread.
bool AnswerWaitingParty(ServiceLink& service, ConnectionDecision decision, const ClientRecord& party);

// Appends the party to the allow list unless an entry has its id; false when nothing was
// added (already there, or the list is full).
bool AllowParty(AllowList& list, const ClientRecord& party);

// Adds the party to the allow list the service holds now: reads the service's settings,
// appends the entry unless the party is listed, and sends the record back, so that every
// other setting stays as the service has it. Returns the record the service now holds;
// nullopt (logged) when it could not be read or was not taken. Blocks: never called on the
// GUI thread.
std::optional<SettingsRecord> AllowPartyInService(ServiceLink& service, const ClientRecord& party);

}  // namespace vantric::app
