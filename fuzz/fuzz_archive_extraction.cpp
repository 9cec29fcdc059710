// Archive extraction over libarchive's memory reader: the first byte picks the format (even:
// zip, odd: 7z), the rest is the archive. Whatever its entries say, nothing outside the
// destination changes, a failed extraction leaves nothing behind, and no link the archive
// made leads out of the destination. The limits are the product's rule with smaller sizes,
// so that a bomb is refused after a few megabytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "base/log.h"
#include "fuzz/private_folder.h"
#include "service/core/games/archive_extraction.h"

using namespace vantric;
using namespace vantric::service;

namespace fs = std::filesystem;

namespace {

struct Sandbox {
    fs::path top;          // holds only `outside` and, after a success, `unpack` holding only `dest`
    fs::path outside;      // holds only `keep`, which holds "keep"
    fs::path destination;  // top/unpack/dest
};

const Sandbox& TheSandbox() {
    static const Sandbox sandbox = [] {
        SetLogLevel(LogLevel::Off);
        const fs::path top = fs::canonical(fuzz::PrivateFolder("fuzz-archives"));
        fs::create_directory(top / "outside");
        std::ofstream(top / "outside" / "keep") << "keep";
        return Sandbox{top, top / "outside", top / "unpack" / "dest"};
    }();
    return sandbox;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t CountEntries(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Every link below destination resolves to a place inside it.
void CheckLinksStayInside(const fs::path& destination) {
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (!entry.is_symlink()) continue;
        const fs::path resolved = fs::weakly_canonical(entry.path());
        const auto [end, ignored] =
            std::mismatch(destination.begin(), destination.end(), resolved.begin(), resolved.end());
        if (end != destination.end()) std::abort();
    }
}

// Removes what a successful extraction wrote, also below folders it left unwritable.
void RemoveUnpacked(const fs::path& unpack) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(unpack, ignored))
        if (entry.is_directory() && !entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(unpack, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(unpack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Sandbox& sandbox = TheSandbox();
    const ArchiveFormat format = data[0] % 2 == 0 ? ArchiveFormat::Zip : ArchiveFormat::SevenZip;
    ExtractionLimits limits;
    limits.maxBytes = 8 << 20;
    limits.floorBytes = 1 << 20;
    const bool extracted =
        ExtractArchiveBytes(std::span(data + 1, size - 1), sandbox.destination.string(), format, {}, limits);

    if (CountEntries(sandbox.outside) != 1 || Read(sandbox.outside / "keep") != "keep") std::abort();
    if (CountEntries(sandbox.top) != (extracted ? 2u : 1u)) std::abort();
    if (extracted) {
        // An entry climbing one level out of the destination would land beside it.
        if (CountEntries(sandbox.top / "unpack") != 1) std::abort();
        CheckLinksStayInside(sandbox.destination);
        RemoveUnpacked(sandbox.top / "unpack");
    }
    return 0;
}
