// What a phone session works with.
#pragma once

#include <string>

#include "service/core/files/mount_roots.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

class FilesHost;
class PhoneMessageSinks;

struct PhoneSessionParts {
    PhoneMessageSinks* input = nullptr;  // keyboard, mouse, pointer and text input
    FilesHost* files = nullptr;
    PipeEndpoint* pipe = nullptr;  // the capture helper, for presentations
    std::string mountTable = kSystemMountTable;
    // How long the session port waits for the phone that opened the session.
    int acceptTimeoutMs = 30000;
};

}  // namespace vantric::service
