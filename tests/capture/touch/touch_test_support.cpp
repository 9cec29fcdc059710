#include "tests/capture/touch/touch_test_support.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/runtime_config.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

// The touch tests read what the library does from the recording back end: ask for it before
// anything in this process loads the library.
const bool kRecordingAsked = setenv("QUOREL_TAPINJECT_RECORD", "1", 1) == 0;

}  // namespace

TapLibraryFolder::TapLibraryFolder(bool withLibrary) {
    if (withLibrary) std::filesystem::copy_file(TAPINJECT_LIBRARY_FILE, dir_.path() + "/libtapinject.so");
}

RecordLog::RecordLog() {
    path_ = RuntimeConfig::Get().userRuntimeDir + "/tapinject/record.log";
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    start_ = error ? 0 : size;
}

std::vector<std::string> RecordLog::NewLines() const {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return {};
    file.seekg(static_cast<std::streamoff>(start_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> RecordLog::WaitFor(size_t count) const {
    std::vector<std::string> lines;
    vantric::test::WaitUntil([&] { return (lines = NewLines()).size() >= count; }, std::chrono::seconds(10));
    return lines;
}

}  // namespace vantric::test
