// Shared by the touch tests: a folder holding a copy of libtapinject.so, and the recording
// back end's log.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vantric::test {

// A temp folder with libtapinject.so copied in (or, with `withLibrary` false, empty).
class TapLibraryFolder {
public:
    explicit TapLibraryFolder(bool withLibrary = true);
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// Lines the recording back end appends after this object was made.
class RecordLog {
public:
    RecordLog();
    std::vector<std::string> NewLines() const;
    // Waits until at least `count` new lines were written.
    std::vector<std::string> WaitFor(size_t count) const;

private:
    std::string path_;
    size_t start_ = 0;
};

}  // namespace vantric::test
