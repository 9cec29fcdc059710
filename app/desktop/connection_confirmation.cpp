#include "app/desktop/connection_confirmation.h"

#include "base/log.h"
#include "base/utf16.h"

namespace vantric::desktop {

void AskToConfirmConnection(const ClientRecord& client) {
    VLOG_INFO("confirm", "connection confirmation asked for client %016llx (%s)",
              static_cast<unsigned long long>(client.clientId), Utf16ToUtf8(FieldText(client.name)).c_str());
}

}  // namespace vantric::desktop
