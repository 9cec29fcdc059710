/*
 * Asks the service five questions in a row over one ServiceLink, each a separate blocking
 * exchange. A failed or unfit answer leaves only its own member unset, and the later requests
 * still go out.
 */
#include "app/shell/service_state_query.h"

#include <vector>

#include "app/shell/record_copy.h"
#include "app/shell/service_link.h"

namespace vantric::app {
namespace {

constexpr uint32_t kHardwareIdSize = 32;
constexpr uint32_t kAddressTextCapacity = 2048;

// Cuts the reply at its first NUL. With no NUL, find returns npos and substr keeps the whole text.
std::string TextUpToNul(const std::vector<uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

}  // namespace

ServiceState QueryServiceState(ServiceLink& service) {
    ServiceState state;
    if (const auto id = service.Request(ServiceOp::GetHardwareId, {}, kHardwareIdSize); id && !id->empty())
        state.hardwareId = TextUpToNul(*id);
    if (const auto reply = service.Request(ServiceOp::GetConnectionInfo, {}, kConnectionRecordSize))
        state.connection = ConnectionFromReply(*reply);
    if (const auto reply = service.Request(ServiceOp::GetAccount, {}, kAccountRecordSize))
        state.account = AccountFromReply(*reply);
    // The reply is discarded; only sending the request matters here.
    service.Request(ServiceOp::RefreshAddresses, {}, kAddressTextCapacity);
    // Only a reply of exactly one byte sets relayState.
    if (const auto relay = service.Request(ServiceOp::GetRelayState, {}, 1); relay && relay->size() == 1)
        state.relayState = (*relay)[0];
    return state;
}

}  // namespace vantric::app
