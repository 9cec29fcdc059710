#include "app/shell/connection_answer.h"

#include <algorithm>
#include <cstring>

namespace vantric::app {

std::vector<uint8_t> BuildConnectionAnswer(ConnectionDecision decision, const ClientRecord& party) {
    std::vector<uint8_t> answer(kConnectionAnswerSize);
    answer[0] = static_cast<uint8_t>(decision);
    std::memcpy(answer.data() + 1, &party, sizeof party);
    return answer;
}

bool AllowParty(AllowList& list, const ClientRecord& party) {
    const bool listed =
        std::any_of(list.begin(), list.end(), [&](const ClientRecord& entry) { return entry.clientId == party.clientId; });
    return !listed && AppendAllowListEntry(list, party);
}

}  // namespace vantric::app
