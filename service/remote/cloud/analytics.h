// Usage events ("install", "uninstall", "open") queued in memory and posted one per request
// to the configured event-import service by one upload thread. With no endpoint configured
// nothing is queued and nothing is sent.
#pragma once

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/sync/solo_thread.h"
#include "service/remote/cloud/http_client.h"

namespace vantric::service {

struct AnalyticsConfig {
    std::string endpoint;  // base URL of the import service; empty: analytics off
    std::string projectId;
    std::string credential;   // Base64 Basic credential; empty: no Authorization header
    std::string ipLookupUrl;  // public-address lookup; empty: events go out without "ip"
    std::string distinctId;   // the hardware id
    HttpOptions http;
    std::chrono::milliseconds retryDelay{5000};
    int lookupTries = 5;

    // Endpoint, project, credential and lookup of the runtime configuration.
    static AnalyticsConfig FromConfig(std::string distinctId);
};

class AnalyticsQueue {
public:
    explicit AnalyticsQueue(AnalyticsConfig config);
    // Stops the upload thread (events still queued are lost) and waits for it.
    ~AnalyticsQueue();
    AnalyticsQueue(const AnalyticsQueue&) = delete;
    AnalyticsQueue& operator=(const AnalyticsQueue&) = delete;

    bool Enabled() const { return !config_.endpoint.empty(); }

    // Completes the event ("time", "distinct_id", "$insert_id"), queues it and starts the
    // upload thread when none is running. Dropped when analytics is off.
    void Enqueue(Json::Value event);

    // Sets the stop flag and waits for the upload thread.
    void Stop();

private:
    void UploadThread();
    void LookUpPublicAddress();
    // Waits the retry delay; false when the stop flag was set meanwhile.
    bool WaitRetryDelay();
    bool Stopping();

    AnalyticsConfig config_;
    std::string publicAddress_;  // written only by the upload thread
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Json::Value> events_;
    platform::SoloThread uploader_;
    bool uploaderRunning_ = false;
    bool stop_ = false;
};

// {"event": name, "properties": {"version": "7.8.1"}} handed to the queue.
void TrackOpenEvent(AnalyticsQueue& queue);
void TrackInstallEvent(AnalyticsQueue& queue);
void TrackUninstallEvent(AnalyticsQueue& queue);

}  // namespace vantric::service
