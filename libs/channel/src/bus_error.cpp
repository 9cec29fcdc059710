/*
 * Turns a pipeline's error message into the reason text for ending the link.
 */
#include "bus_error.h"

namespace vantric::channel {

std::string BusErrorReason(GstMessage* error) {
    GError* parsed = nullptr;
    gst_message_parse_error(error, &parsed, nullptr);
    if (parsed == nullptr) return "pipeline error: unknown error";
    // A refused write in the resource domain gets its own prefix. Every other error, and a message
    // with no text, reads as a pipeline error.
    const bool writeRefused = parsed->domain == GST_RESOURCE_ERROR && parsed->code == GST_RESOURCE_ERROR_WRITE;
    std::string reason = writeRefused ? "the other side's connection is closed: " : "pipeline error: ";
    reason += parsed->message ? parsed->message : "unknown error";
    g_error_free(parsed);
    return reason;
}

}  // namespace vantric::channel
