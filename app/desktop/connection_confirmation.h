// Where a remote party's request to connect is shown to the user. Until the confirmation
// window exists the request is only logged; no answer is sent, so the service's own
// time-out decides.
#pragma once

#include "common/settings/settings_record.h"

namespace vantric::desktop {

// Runs on the GUI thread.
void AskToConfirmConnection(const ClientRecord& client);

}  // namespace vantric::desktop
