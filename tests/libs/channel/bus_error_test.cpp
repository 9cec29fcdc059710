#include "bus_error.h"

#include <gtest/gtest.h>

#include <string>

namespace vantric::channel {
namespace {

struct Row {
    const char* what;
    GQuark domain;
    int code;
    const char* text;
    std::string reason;
};

// The error a pipeline element posts, from a real element as webrtcbin's own would.
std::string ReasonFor(const Row& row) {
    gst_init(nullptr, nullptr);
    GstElement* element = gst_element_factory_make("identity", nullptr);
    GError* error = g_error_new_literal(row.domain, row.code, row.text);
    GstMessage* message = gst_message_new_error(GST_OBJECT(element), error, nullptr);
    std::string reason = BusErrorReason(message);
    gst_message_unref(message);
    g_error_free(error);
    gst_object_unref(element);
    return reason;
}

TEST(BusError, AWriteToAClosedConnectionEndsTheLinkAsAClose) {
    const Row rows[] = {
        {"the other side closed its secure connection", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE,
         "Could not write to resource.", "the other side's connection is closed: Could not write to resource."},
        {"a read that failed", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Could not read from resource.",
         "pipeline error: Could not read from resource."},
        {"a stream fault", GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "Internal data stream error.",
         "pipeline error: Internal data stream error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ReasonFor(row), row.reason);
    }
}

}  // namespace
}  // namespace vantric::channel
