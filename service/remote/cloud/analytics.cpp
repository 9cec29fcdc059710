/*
 * Queues usage events in memory and posts them one HTTP request each from a single background
 * thread. Enqueue stamps an event and starts the thread when none runs; the thread looks up the
 * public address, then drains the queue batch by batch, retrying a failed upload after the retry
 * delay until it succeeds or Stop sets the flag. lock_ guards events_, stop_ and uploaderRunning_,
 * and wake_ cuts a retry wait short.
 */
#include "service/remote/cloud/analytics.h"

#include <ctime>

#include "base/json_util.h"
#include "base/log.h"
#include "base/runtime_config.h"
#include "service/remote/cloud/cloud_account.h"
#include "service/remote/cloud/cloud_answers.h"
#include "service/remote/cloud/guid.h"
#include "service/remote/cloud/url_encoding.h"

namespace vantric::service {
namespace {

void TrackEvent(AnalyticsQueue& queue, const char* name) {
    Json::Value event(Json::objectValue);
    event["event"] = name;
    event["properties"]["version"] = kLocalVersion;
    queue.Enqueue(std::move(event));
}

// One event as the import service takes it: a one-element array, the event styled.
std::string UploadBody(const Json::Value& event) {
    // The builder's default settings indent, so the body is styled JSON between brackets on their
    // own lines.
    Json::StreamWriterBuilder builder;
    return "[\n" + Json::writeString(builder, event) + "\n]";
}

}  // namespace

AnalyticsConfig AnalyticsConfig::FromConfig(std::string distinctId) {
    const RuntimeConfig& runtime = RuntimeConfig::Get();
    AnalyticsConfig config;
    config.endpoint = runtime.analyticsUrl;
    config.projectId = runtime.analyticsProject;
    config.credential = runtime.analyticsCredential;
    config.ipLookupUrl = runtime.ipLookupUrl;
    config.distinctId = std::move(distinctId);
    config.http = HttpOptions::FromConfig();
    return config;
}

AnalyticsQueue::AnalyticsQueue(AnalyticsConfig config) : config_(std::move(config)) {}

AnalyticsQueue::~AnalyticsQueue() { Stop(); }

void AnalyticsQueue::Stop() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    // Notifying wakes any retry wait at once; Wait then joins, so no upload runs after Stop
    // returns.
    wake_.notify_all();
    uploader_.Wait();
}

void AnalyticsQueue::Enqueue(Json::Value event) {
    if (!Enabled()) return;
    Json::Value& properties = event["properties"];
    // The time is taken at Enqueue, not at upload; without a GUID the event carries no
    // "$insert_id".
    properties["time"] = Json::Value(static_cast<Json::Int64>(std::time(nullptr)));
    properties["distinct_id"] = config_.distinctId;
    if (std::optional<Guid> guid = NewGuid()) properties["$insert_id"] = FormatGuidDashed(*guid);
    std::lock_guard guard(lock_);
    if (stop_) return;
    events_.push_back(std::move(event));
    if (uploaderRunning_) return;
    // The thread clears uploaderRunning_ under this same lock when it finds the queue empty, so an
    // event pushed as it finishes starts a new thread; a failed Start leaves the flag false for
    // the next Enqueue to try again.
    uploaderRunning_ = uploader_.Start("analytics", [this] { UploadThread(); });
}

bool AnalyticsQueue::Stopping() {
    std::lock_guard guard(lock_);
    return stop_;
}

bool AnalyticsQueue::WaitRetryDelay() {
    std::unique_lock guard(lock_);
    // The predicate result is true when stop_ was set, so it is inverted: true means the whole
    // delay passed.
    return !wake_.wait_for(guard, config_.retryDelay, [this] { return stop_; });
}

void AnalyticsQueue::LookUpPublicAddress() {
    if (config_.ipLookupUrl.empty()) return;
    for (int attempt = 0; attempt < config_.lookupTries; ++attempt) {
        if (Stopping()) return;
        std::string body;
        // A transport failure or an answer without an address waits and tries again, up to
        // lookupTries times; if all fail, events go out without "ip".
        if (HttpGet(config_.ipLookupUrl + "?format=json", std::nullopt, body, config_.http) == 0) {
            if (std::optional<std::string> ip = ReadPublicAddress(body)) {
                publicAddress_ = std::move(*ip);
                return;
            }
        }
        if (!WaitRetryDelay()) return;
    }
}

void AnalyticsQueue::UploadThread() {
    // Tried again on each thread start while no address has been found.
    if (publicAddress_.empty()) LookUpPublicAddress();
    const std::string url = config_.endpoint + "/import?strict=1&project_id=" + PercentEncode(config_.projectId);
    const std::optional<std::string> authorization =
        config_.credential.empty() ? std::nullopt
                                   : std::optional<std::string>("Authorization: Basic " + config_.credential);
    for (;;) {
        std::deque<Json::Value> taken;
        {
            std::lock_guard guard(lock_);
            if (stop_ || events_.empty()) {
                uploaderRunning_ = false;
                return;
            }
            // Swapping takes the whole batch so uploads run without the lock; events queued
            // meanwhile wait for the next pass.
            taken.swap(events_);
        }
        for (Json::Value& event : taken) {
            if (!publicAddress_.empty()) event["properties"]["ip"] = publicAddress_;
            const std::string body = UploadBody(event);
            for (;;) {
                std::string answer;
                // A failed request is retried with the same body without limit; only Stop ends the
                // loop, dropping the rest of the batch and the queue.
                const int32_t result = HttpRequest(url, authorization, body, answer, true, config_.http);
                if (result == 0) break;
                VLOG_DEBUG("analytics", "upload failed: %s (%d); retrying", answer.c_str(), result);
                if (!WaitRetryDelay()) {
                    std::lock_guard guard(lock_);
                    uploaderRunning_ = false;
                    return;
                }
            }
        }
    }
}

void TrackOpenEvent(AnalyticsQueue& queue) { TrackEvent(queue, "open"); }
void TrackInstallEvent(AnalyticsQueue& queue) { TrackEvent(queue, "install"); }
void TrackUninstallEvent(AnalyticsQueue& queue) { TrackEvent(queue, "uninstall"); }

}  // namespace vantric::service
