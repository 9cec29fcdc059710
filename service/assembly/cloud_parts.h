// The cloud account inside the service: its context made from the service's runtime, and
// the cloud members of the service's parts.
#pragma once

#include <atomic>
#include <string>

#include "platform/store/store.h"
#include "service/core/host/service_parts.h"
#include "service/remote/cloud/cloud_context.h"

namespace vantric::service {

struct ServiceRuntime;
class CloudAccount;

// The account's context: the store, the settings, the OS text, the messages to the desktop
// app and the UI program, and the data-channel library's ICE update. The runtime's pipe, UI
// messenger and library binding must exist (start-up step 7 and later).
CloudContext MakeCloudContext(ServiceRuntime& runtime, platform::Store store);

// Fills the cloud members of parts (sign-in, records, hardware id, ICE configuration, cloud
// API requests, SHA-256). While `account` holds null every member gives its failure answer.
void SetCloudParts(ServiceParts& parts, const std::atomic<CloudAccount*>& account, std::string hardwareId);

}  // namespace vantric::service
