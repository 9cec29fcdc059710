// The program starts asked for, recorded instead of started.
#pragma once

#include <mutex>
#include <vector>

#include "service/core/emulators/program_launcher.h"

namespace vantric::service::test {

struct RecordingLauncher : ProgramLauncher {
    bool Start(const ProgramStart& start) override {
        std::lock_guard guard(mutex);
        starts.push_back(start);
        return true;
    }
    std::mutex mutex;
    std::vector<ProgramStart> starts;
};

}  // namespace vantric::service::test
