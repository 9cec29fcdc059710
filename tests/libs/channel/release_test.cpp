// Every GStreamer object a peer makes (pipeline, webrtcbin, data channel, promises, replies)
// is gone once its engine has stopped. GStreamer's leaks tracer lists the objects made since
// tracking started that are still alive.
#include <gst/gst.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "link_fixture.h"

namespace vantric::channel::test {
namespace {

// The leaks tracer, made once for the process; it hooks object creation from then on.
GstTracer* LeaksTracer() {
    static GstTracer* const tracer = []() -> GstTracer* {
        GstPluginFeature* feature = gst_registry_find_feature(gst_registry_get(), "leaks", GST_TYPE_TRACER_FACTORY);
        if (feature == nullptr) return nullptr;
        GstPluginFeature* loaded = gst_plugin_feature_load(feature);
        gst_object_unref(feature);
        if (loaded == nullptr) return nullptr;
        const GType type = gst_tracer_factory_get_tracer_type(GST_TRACER_FACTORY(loaded));
        gst_object_unref(loaded);
        return type ? GST_TRACER(g_object_new(type, nullptr)) : nullptr;
    }();
    return tracer;
}

// Made once per process and kept by GStreamer: pad templates and their caps (when a plug-in
// is first used), the system clock, the default task pool and the DTLS plug-in's agent for
// its generated certificate.
const std::set<std::string> kProcessWide = {"GstCaps", "GstPadTemplate", "GstSystemClock", "GstTaskPool",
                                            "GstDtlsAgent"};

using TracedObject = std::pair<std::string, std::string>;  // address, type name

std::multiset<TracedObject> Entries(const GstStructure* checkpoint, const char* field) {
    std::multiset<TracedObject> entries;
    const GValue* list = gst_structure_get_value(checkpoint, field);
    if (list == nullptr) return entries;
    for (guint i = 0; i < gst_value_list_get_size(list); ++i) {
        const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
        const char* address = gst_structure_get_string(entry, "address");
        const char* type = gst_structure_get_string(entry, "type-name");
        entries.emplace(address ? address : "", type ? type : "");
    }
    return entries;
}

// Brings `alive` (objects made since tracking started, not yet freed) up to date with the
// tracer's next checkpoint; each checkpoint covers the time since the one before.
bool UpdateAlive(GstTracer* tracer, std::multiset<TracedObject>& alive) {
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
    if (checkpoint == nullptr) return false;
    alive.merge(Entries(checkpoint, "objects-created-list"));
    for (const TracedObject& removed : Entries(checkpoint, "objects-removed-list")) {
        if (auto it = alive.find(removed); it != alive.end()) alive.erase(it);
    }
    gst_structure_free(checkpoint);
    return true;
}

class LinkReleaseTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
        tracer_ = LeaksTracer();
        ASSERT_NE(tracer_, nullptr) << "GStreamer's leaks tracer is not installed";
        g_signal_emit_by_name(tracer_, "activity-start-tracking");
        StartEngineSide(0, LoopbackOptions());
        StartEngineSide(1, LoopbackOptions());
    }

    void TearDown() override {
        if (tracer_) g_signal_emit_by_name(tracer_, "activity-stop-tracking");
        LinkTest::TearDown();
    }

    // Stops and drops both engines, then counts by type what their peers left behind.
    // GStreamer's DTLS connections go on a thread of their own shortly after their pipeline:
    // wait a little for them. Both stop before either goes: a stopping engine may still relay
    // a signalling text to the other.
    std::map<std::string, int> StopEnginesAndListLeftovers() {
        for (auto& engine : engines_) {
            engine->Stop();
            EXPECT_TRUE(engine->WaitStopped(std::chrono::seconds(5)));
        }
        for (auto& engine : engines_) engine.reset();
        std::multiset<TracedObject> alive;
        std::map<std::string, int> leftovers;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            if (!UpdateAlive(tracer_, alive)) return {{"(no checkpoint from the leaks tracer)", 1}};
            leftovers.clear();
            for (const TracedObject& object : alive) {
                if (!kProcessWide.count(object.second)) ++leftovers[object.second];
            }
            if (leftovers.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return leftovers;
    }

    GstTracer* tracer_ = nullptr;
};

bool Freed(SideRecord& record) { return !record.events.empty() && record.events.back() == "free"; }

TEST_F(LinkReleaseTest, NothingOutlivesAPeerDisconnectedAfterItOpened) {
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    EXPECT_EQ(api_[0].send(callerId, {1, 2, 3}), 0);
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return r.messages.size() == 1; }));
    api_[0].disconnect(callerId);
    ASSERT_TRUE(WaitFor(0, Freed));  // the answerer ends when its engine stops
    EXPECT_EQ(StopEnginesAndListLeftovers(), (std::map<std::string, int>{}));
}

TEST_F(LinkReleaseTest, NothingOutlivesAPeerStoppedWhileNegotiating) {
    api_[0].createCaller();
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.events.empty(); }));  // the offer arrived
    EXPECT_EQ(StopEnginesAndListLeftovers(), (std::map<std::string, int>{}));
}

}  // namespace
}  // namespace vantric::channel::test
