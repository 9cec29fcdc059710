// A phone's file transfer of arbitrary bytes ([u32 BE name bytes][UTF-16LE name][u32 BE
// size][data]) into a private folder: whatever the name says, a received file lands directly
// in that folder, holds the announced size, and nothing else is left behind.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "fuzz/private_folder.h"
#include "fuzz/stream_of_bytes.h"
#include "service/core/phone/file_receive.h"

using namespace vantric::service;

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        vantric::SetLogLevel(vantric::LogLevel::Off);
        return vantric::fuzz::PrivateFolder("fuzz-file-receive");
    }();
    return folder;
}

size_t EntriesIn(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) std::abort();
    size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    closedir(dir);
    return count;
}

uint32_t AnnouncedSize(const uint8_t* data, size_t size) {
    const uint32_t nameBytes = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    const size_t at = 4 + nameBytes;
    return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Folder();
    std::string path;
    const int result = ReceiveNamedFile(*StreamOfBytes(data, size), folder, path);
    if (result != 0) {
        if (!path.empty() || EntriesIn(folder) != 0) std::abort();
        return 0;
    }
    if (path.rfind(folder + "/", 0) != 0 || path.find('/', folder.size() + 1) != std::string::npos) std::abort();
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) std::abort();
    if (static_cast<uint64_t>(info.st_size) != AnnouncedSize(data, size)) std::abort();
    if (unlink(path.c_str()) != 0 || EntriesIn(folder) != 0) std::abort();
    return 0;
}
