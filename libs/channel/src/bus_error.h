// What a pipeline's error message means for the link it ends.
#pragma once

#include <gst/gst.h>

#include <string>

namespace vantric::channel {

// The reason a link ends on this error message. A write that fails because the other side
// has closed its connection (its DTLS close or a transport that went away) is how a link
// normally ends, not a fault of the pipeline, and is named so.
std::string BusErrorReason(GstMessage* error);

}  // namespace vantric::channel
