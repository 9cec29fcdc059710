/*
 * Serializes the app's settings record into a fixed-size buffer and sends it to the service as a
 * notification.
 */
#include "app/desktop/settings_copy.h"

#include <vector>

#include "app/desktop/service_requests.h"
#include "base/log.h"
#include "common/settings/settings_blob.h"

namespace vantric::desktop {

SettingsCopy::SettingsCopy(ServiceRequests& service) : service_(service) { InitSettingsRecord(record_); }

void SettingsCopy::Send() {
    std::vector<uint8_t> blob(kSettingsBlobBufferSize);
    const uint32_t length = SerializeSettings(record_, blob);
    // A zero length means the record did not fit the buffer; the error is logged and nothing is
    // sent.
    if (length == 0) {
        VLOG_ERROR("settings", "the settings do not fit a message and were not sent");
        return;
    }
    blob.resize(length);
    service_.Notify(ServiceOp::SetSettings, std::move(blob));
}

}  // namespace vantric::desktop
