// Callers load libmediapack.so from their folder and resolve every export by name; without
// the library a caller's codec feature does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/library_loader.h"
#include "mediapack/mediapack.h"
#include "tests/support/child_process.h"

namespace {

const char* const kExports[] = {
    "OpusDecoderInit", "OpusDecode",     "OpusDecoderRelease", "OpusEncoderInit",      "OpusEncode",
    "OpusEncoderRelease", "adpcm_create_context", "adpcm_encode_block", "adpcm_free_context", "adpcm_decode_block",
    "X264Init",        "X264Encode",     "X264EncodeVFlip",    "X264Release",          "HWEncoderInit",
    "HWEncderRelease"};

// A caller in the way the programs use the library: bind the Opus exports when the library
// loads, encode only when all of them are bound.
class OpusSender {
public:
    explicit OpusSender(const std::string& folder) : library_(vantric::LoadLibraryFromFolder(folder, "mediapack")) {
        if (!library_) return;
        init_ = library_->Export<void*(int, int)>("OpusEncoderInit");
        encode_ = library_->Export<int(void*, const int16_t*, int, uint8_t*, int)>("OpusEncode");
        release_ = library_->Export<void(void*)>("OpusEncoderRelease");
        if (init_ && encode_ && release_) encoder_ = init_(48000, 2);
    }
    ~OpusSender() {
        if (encoder_) release_(encoder_);
    }
    // Returns the packets sent: none when the codec is not available.
    int Send(const std::vector<int16_t>& pcm, int frames) {
        if (!encoder_) return 0;
        std::vector<uint8_t> packet(MEDIAPACK_OPUS_PACKET_CAPACITY);
        return encode_(encoder_, pcm.data(), frames, packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY) > 0 ? 1 : 0;
    }

private:
    std::unique_ptr<vantric::LoadedLibrary> library_;
    OpusEncoderInitFn init_ = nullptr;
    OpusEncodeFn encode_ = nullptr;
    OpusEncoderReleaseFn release_ = nullptr;
    void* encoder_ = nullptr;
};

int g_callbacks = 0;
int CountingProvider(void**, void**, void*) { return ++g_callbacks; }
int CountingSink(const uint8_t*, uint32_t) { return ++g_callbacks; }

TEST(MediapackLoading, EveryExportResolvesFromTheCallersFolder) {
    vantric::test::TempDir folder;
    std::filesystem::copy_file(MEDIAPACK_LIBRARY_FILE, folder.path() + "/libmediapack.so");
    auto library = vantric::LoadLibraryFromFolder(folder.path(), "mediapack");
    ASSERT_NE(library, nullptr);
    for (const char* name : kExports) EXPECT_NE(library->Symbol(name), nullptr) << name;

    // The hardware encoder never starts here and never calls back.
    auto hw_init = reinterpret_cast<HWEncoderInitFn>(library->Symbol("HWEncoderInit"));
    auto hw_release = reinterpret_cast<HWEncderReleaseFn>(library->Symbol("HWEncderRelease"));
    ASSERT_NE(hw_init, nullptr);
    for (int codec : {0, 1}) EXPECT_NE(hw_init(codec, nullptr, 1920, 1080, 60, 0, 11000000, CountingProvider, CountingSink), 0);
    hw_release();
    EXPECT_EQ(g_callbacks, 0);

    OpusSender sender(folder.path());
    EXPECT_EQ(sender.Send(std::vector<int16_t>(960, 0), 480), 1);
}

TEST(MediapackLoading, WithoutTheLibraryTheCallerDoesNothing) {
    vantric::test::TempDir empty;
    EXPECT_EQ(vantric::LoadLibraryFromFolder(empty.path(), "mediapack"), nullptr);
    OpusSender sender(empty.path());
    EXPECT_EQ(sender.Send(std::vector<int16_t>(960, 0), 480), 0);
}

}  // namespace
