// Callers bind libmediapack.so from their folder through the one binding; a library without
// an export a caller needs does not bind, and the failure names what is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libs/mediapack/binding/mediapack_binding.h"
#include "tests/support/child_process.h"

namespace vantric {
namespace {

int g_callbacks = 0;
int CountingProvider(void**, void**, void*) { return ++g_callbacks; }
int CountingSink(const uint8_t*, uint32_t) { return ++g_callbacks; }

// A folder holding `libraryFile` as libmediapack.so, or nothing.
struct LibraryFolder {
    explicit LibraryFolder(const char* libraryFile) {
        if (libraryFile) std::filesystem::copy_file(libraryFile, dir.path() + "/libmediapack.so");
    }
    test::TempDir dir;
};

struct BindCase {
    const char* name;
    const char* libraryFile;  // null: the folder holds no library
    std::vector<MediapackPart> required;
    const char* missing;  // null: binds
};

TEST(MediapackBinding, BindsOnlyWhenEveryRequiredExportIsThereAndNamesTheMissingOne) {
    const BindCase cases[] = {
        {"the library, every part",
         MEDIAPACK_LIBRARY_FILE,
         {MediapackPart::Opus, MediapackPart::Adpcm, MediapackPart::X264, MediapackPart::HardwareEncoder},
         nullptr},
        {"lacking X264Encode, x264 asked for", LACKING_LIBRARY_FILE, {MediapackPart::X264}, "X264Encode"},
        {"lacking adpcm_decode_block, ADPCM asked for",
         LACKING_LIBRARY_FILE,
         {MediapackPart::Opus, MediapackPart::Adpcm},
         "adpcm_decode_block"},
        {"lacking exports of parts not asked for",
         LACKING_LIBRARY_FILE,
         {MediapackPart::Opus, MediapackPart::HardwareEncoder},
         nullptr},
        {"no library", nullptr, {}, "libmediapack.so"},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFolder folder(c.libraryFile);
        std::string missing;
        const auto binding = BindMediapack(folder.dir.path(), c.required, &missing);
        EXPECT_EQ(binding.has_value(), c.missing == nullptr);
        EXPECT_EQ(missing, c.missing ? c.missing : "");
    }
}

TEST(MediapackBinding, TheBoundExportsWork) {
    LibraryFolder folder(MEDIAPACK_LIBRARY_FILE);
    auto binding = BindMediapack(folder.dir.path(), {MediapackPart::Opus, MediapackPart::HardwareEncoder});
    ASSERT_TRUE(binding);
    const MediapackApi& api = binding->api;

    // The hardware encoder never starts here and never calls back.
    for (int codec : {0, 1})
        EXPECT_NE(api.hwEncoderInit(codec, nullptr, 1920, 1080, 60, 0, 11000000, CountingProvider, CountingSink), 0);
    api.hwEncoderRelease();
    EXPECT_EQ(g_callbacks, 0);

    void* encoder = api.opusEncoderInit(48000, 2);
    ASSERT_NE(encoder, nullptr);
    std::vector<uint8_t> packet(MEDIAPACK_OPUS_PACKET_CAPACITY);
    const std::vector<int16_t> pcm(960, 0);
    EXPECT_GT(api.opusEncode(encoder, pcm.data(), 480, packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY), 0);
    api.opusEncoderRelease(encoder);
}

}  // namespace
}  // namespace vantric
