// The cloud account inside the service: its context made from the service's runtime.
#pragma once

#include "platform/store/store.h"
#include "service/remote/cloud/cloud_context.h"

namespace vantric::service {

struct ServiceRuntime;

// The account's context: the store, the settings, the OS text, the messages to the desktop
// app and the UI program, and the data-channel library's ICE update. The runtime's pipe, UI
// messenger and library binding must exist (start-up step 7 and later).
CloudContext MakeCloudContext(ServiceRuntime& runtime, platform::Store store);

}  // namespace vantric::service
