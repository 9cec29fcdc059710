// Every test process gets a runtime folder of its own, so helpers and pipes of tests that
// CTest runs side by side never meet.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kPrivateRuntimeDir = [] {
    const char* base = std::getenv("QUOREL_RUNTIME_DIR");
    const std::string dir = std::string(base && *base ? base : "/tmp/quorel-capture-tests") + "/p" +
                            std::to_string(getpid());
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    chmod(dir.c_str(), 0700);
    setenv("QUOREL_RUNTIME_DIR", dir.c_str(), 1);
    return true;
}();

}  // namespace
