/*
 * Builds and sends the answer to a party that is waiting to connect. Also adds a party to the
 * service's allow list by reading, changing and sending back the service's whole settings record.
 * Every exchange goes through ServiceLink and blocks.
 */
#include "app/shell/connection_answer.h"

#include <algorithm>
#include <cstring>

#include "app/shell/service_link.h"
#include "app/shell/settings_exchange.h"
#include "base/log.h"
#include "common/settings/settings_blob.h"

namespace vantric::app {

std::vector<uint8_t> BuildConnectionAnswer(ConnectionDecision decision, const ClientRecord& party) {
    std::vector<uint8_t> answer(kConnectionAnswerSize);
    answer[0] = static_cast<uint8_t>(decision);
    // The record is copied as raw bytes after the decision byte, so the answer's layout is
    // ClientRecord's memory layout. kConnectionAnswerSize fits it exactly.
    std::memcpy(answer.data() + 1, &party, sizeof party);
    return answer;
}

bool AnswerWaitingParty(ServiceLink& service, ConnectionDecision decision, const ClientRecord& party) {
    const std::optional<std::vector<uint8_t>> reply =
        service.Request(ServiceOp::AnswerWaitingParty, BuildConnectionAnswer(decision, party), 1);
    // Only a one-byte reply of 1 means the answer was taken. Any other reply, or none at all,
    // gives false.
    if (reply && reply->size() == 1 && (*reply)[0] == 1) return true;
    VLOG_INFO("confirm", "client %016llx was not waiting any more: the answer changed nothing",
              static_cast<unsigned long long>(party.clientId));
    return false;
}

bool AllowParty(AllowList& list, const ClientRecord& party) {
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const ClientRecord& entry) { return entry.clientId == party.clientId; });
    // Duplicates are found by clientId alone, so a listed party whose other fields changed is not
    // updated.
    return !listed && AppendAllowListEntry(list, party);
}

std::optional<SettingsRecord> AllowPartyInService(ServiceLink& service, const ClientRecord& party) {
    std::optional<SettingsRecord> record = FetchSettings(service);
    if (!record) return std::nullopt;
    // The result is ignored: when the party is already listed or the list is full, the record is
    // sent back unchanged.
    AllowParty(record->allowList, party);
    std::vector<uint8_t> blob(kSettingsBlobBufferSize);
    // A length of zero means serialization failed, and nothing is sent.
    const uint32_t length = SerializeSettings(*record, blob);
    if (length == 0 || !service.Notify(ServiceOp::SetSettings, std::span(blob.data(), length))) {
        VLOG_WARN("confirm", "the allow-list entry of client %016llx did not reach the service",
                  static_cast<unsigned long long>(party.clientId));
        return std::nullopt;
    }
    return record;
}

}  // namespace vantric::app
