/*
 * Checks that decoded camera video reaches the shared objects a virtual-camera source reads.
 * Adding a handle to CameraDecoderRegistry creates a named mutex, section and event for it.
 * PeerPackets then sends libx264 units for that handle. SectionReader opens the three objects by
 * name, waits for the event, locks the mutex and reads the header fields and the packed NV12
 * planes, and the tests compare the result with the source by PSNR. Further tests cover which
 * sizes Nv12FrameBytes accepts, how Nv12FrameSection::Write treats refused and failed pictures,
 * and the objects' file modes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <vector>

#include "base/byte_io.h"
#include "platform/sync/named_event.h"
#include "platform/sync/named_mutex.h"
#include "platform/sync/section.h"
#include "service/core/cameras/camera_decoder_registry.h"
#include "service/core/cameras/nv12_frame_section.h"
#include "tests/service/cameras/peer_packets.h"
#include "tests/support/media/test_video.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

// Ten seconds, long enough for a slow decoder yet finite if a frame never arrives.
constexpr int kEventWaitMs = 10000;

// The three objects of a camera, opened by name as the virtual-camera source does.
struct SectionReader {
    // Any object that does not exist leaves its optional empty, which is how opened() detects a
    // handle with no names.
    explicit SectionReader(uint64_t handle) {
        const Nv12FrameNames names = Nv12FrameNamesFor(handle);
        mutex = platform::NamedMutex::OpenExisting(names.mutex);
        section = platform::Section::Open(names.section, kNv12SectionBytes);
        event = platform::NamedEvent::OpenExisting(names.event);
    }
    bool opened() const { return mutex && section && event; }
    // Field i is the little-endian 32-bit value at byte 4*i. The tests use field 0 as the width,
    // field 1 as the height and field 2 as the picture's byte count.
    uint32_t Field(int index) const { return ByteReader(section->data() + 4 * index, 4).U32Le(); }
    // Luma rows lie packed at the picture's width right after the header, followed by rows of
    // interleaved U,V pairs, also width bytes long. For 320x240 the chroma starts 76800 bytes in,
    // and chroma row r, column c has U at r*320+2c and V one byte later. The tests call this while
    // holding the mutex, so the header and planes belong to one picture.
    I420Picture Picture() const {
        I420Picture picture;
        picture.Resize(static_cast<int>(Field(0)), static_cast<int>(Field(1)));
        const uint8_t* planes = section->data() + kNv12HeaderBytes;
        for (int row = 0; row < picture.height; ++row)
            std::memcpy(picture.writableLuma() + row * picture.lumaPitch(), planes + row * picture.width,
                        picture.width);
        // The section's U/V pairs, apart into the two planes.
        const uint8_t* chroma = planes + picture.width * picture.height;
        for (int row = 0; row < picture.chromaHeight(); ++row)
            for (int col = 0; col < picture.chromaWidth(); ++col) {
                picture.writableU()[row * picture.chromaPitch() + col] = chroma[row * picture.width + 2 * col];
                picture.writableV()[row * picture.chromaPitch() + col] = chroma[row * picture.width + 2 * col + 1];
            }
        return picture;
    }

    std::optional<platform::NamedMutex> mutex;
    std::optional<platform::Section> section;
    std::optional<platform::NamedEvent> event;
};

using test::PeerPackets;

class CameraDecoderTest : public testing::Test {
protected:
    // Removing the handle after each test lets the next test Add it again; Add refuses a handle
    // already present.
    void TearDown() override { CameraDecoderRegistry::Instance().Remove(kHandle); }
    static constexpr uint64_t kHandle = 7001;
};

// The registry is a process-wide instance, so counts are measured against whatever it held before.
// Adding a duplicate and removing an unknown or already-removed handle both return false and leave
// the count unchanged.
TEST(CameraDecoderRegistryTest, AddRemoveCount) {
    CameraDecoderRegistry& registry = CameraDecoderRegistry::Instance();
    const size_t before = registry.Count();
    struct Step {
        const char* what;
        bool add;
        uint64_t handle;
        bool result;
        size_t count;
    };
    const Step steps[] = {
        {"add a new handle", true, 81, true, before + 1}, {"add the same handle", true, 81, false, before + 1},
        {"add another", true, 82, true, before + 2},      {"remove an unknown handle", false, 83, false, before + 2},
        {"remove one", false, 81, true, before + 1},      {"remove it again", false, 81, false, before + 1},
        {"add it back", true, 81, true, before + 2},      {"remove both", false, 81, true, before + 1},
        {"remove the last", false, 82, true, before},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.add ? registry.Add(step.handle) : registry.Remove(step.handle), step.result);
        EXPECT_EQ(registry.Count(), step.count);
    }
    // Removal must also release the names, or handle 81 could still be opened afterwards.
    EXPECT_FALSE(SectionReader(81).opened()) << "a removed camera leaves no names behind";
}

// A fresh section's header is zero. After three units of one solid colour, field 2 is 320*240*3/2
// = 115200 and the picture must match the source at PSNR above 40.
TEST_F(CameraDecoderTest, DecodedColourReachesTheSection) {
    ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
    SectionReader reader(kHandle);
    ASSERT_TRUE(reader.opened());
    EXPECT_EQ(reader.Field(0), 0u);
    EXPECT_EQ(reader.Field(2), 0u);

    const test::YuvPicture source = test::SolidPicture(320, 240, 145, 54, 34);
    PeerPackets peer(kHandle);
    peer.SendUnits(test::EncodeUnits("libx264", source, 3));
    ASSERT_EQ(reader.event->Wait(kEventWaitMs), platform::WaitStatus::Signalled);
    ASSERT_EQ(reader.mutex->Lock(kEventWaitMs), platform::LockStatus::Acquired);
    EXPECT_EQ(reader.Field(0), 320u);
    EXPECT_EQ(reader.Field(1), 240u);
    EXPECT_EQ(reader.Field(2), 320u * 240 * 3 / 2);
    EXPECT_GT(test::Psnr(source, reader.Picture()), 40.0);
    reader.mutex->Unlock();
}

// Units one at a time, each sent once the one before is in the section: every one arrives,
// whether the decoder thread was still looking for packets or had gone to sleep.
TEST_F(CameraDecoderTest, EachUnitOfAnExchangeReachesTheSection) {
    ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
    SectionReader reader(kHandle);
    ASSERT_TRUE(reader.opened());
    // Forty units, each sent only once the previous one has signalled the event.
    const auto units = test::EncodeUnits("libx264", test::SolidPicture(320, 240, 60, 120, 140), 40);
    PeerPackets peer(kHandle);
    for (size_t i = 0; i < units.size(); ++i) {
        peer.SendUnit(units[i]);
        ASSERT_EQ(reader.event->Wait(kEventWaitMs), platform::WaitStatus::Signalled) << "unit " << i;
        // Every fourth exchange pauses, so that the decoder thread sleeps before the next one.
        if (i % 4 == 3) std::this_thread::sleep_for(1ms);
    }
}

// Per the test's name, the units sent lack the first key frame. The decoder must then write
// nothing within a second, and the header stays zero.
TEST_F(CameraDecoderTest, UnitsBeforeTheFirstKeyFrameLeaveTheSectionEmpty) {
    ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
    SectionReader reader(kHandle);
    ASSERT_TRUE(reader.opened());
    PeerPackets peer(kHandle);
    peer.SendUnits(test::EncodeUnits("libx264", test::SolidPicture(320, 240, 80, 90, 200), 4), 1);
    EXPECT_EQ(reader.event->Wait(1000), platform::WaitStatus::Timeout);
    EXPECT_EQ(reader.Field(0), 0u);
    EXPECT_EQ(reader.Field(2), 0u);
}

// While the reader holds the mutex, the decoder drops frames instead of queueing them. Nothing is
// signalled, and the header is still zero after the unlock.
TEST_F(CameraDecoderTest, FramesAreDroppedWhileTheReaderHoldsTheMutex) {
    ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
    SectionReader reader(kHandle);
    ASSERT_TRUE(reader.opened());
    PeerPackets peer(kHandle);
    ASSERT_EQ(reader.mutex->Lock(kEventWaitMs), platform::LockStatus::Acquired);
    peer.SendUnits(test::EncodeUnits("libx264", test::SolidPicture(320, 240, 145, 54, 34), 3));
    EXPECT_EQ(reader.event->Wait(1000), platform::WaitStatus::Timeout);
    EXPECT_EQ(reader.Field(0), 0u);
    reader.mutex->Unlock();

    const test::YuvPicture newer = test::SolidPicture(640, 480, 41, 240, 110);
    peer.SendUnits(test::EncodeUnits("libx264", newer, 2));
    // A frame of the first stream still in the queue may land first; the newer one follows.
    for (;;) {
        ASSERT_EQ(reader.event->Wait(kEventWaitMs), platform::WaitStatus::Signalled);
        ASSERT_EQ(reader.mutex->Lock(kEventWaitMs), platform::LockStatus::Acquired);
        // Frames from the 320-wide stream are skipped until the 640x480 picture appears.
        if (reader.Field(0) == 640u) break;
        reader.mutex->Unlock();
    }
    EXPECT_GT(test::Psnr(newer, reader.Picture()), 40.0);
    reader.mutex->Unlock();
}

// Each new size must rewrite all three header fields. The PSNR bar of 30 is lower here, as these
// are pattern pictures rather than solid colours.
TEST_F(CameraDecoderTest, SizeChangeInMidStreamUpdatesTheHeader) {
    ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
    SectionReader reader(kHandle);
    ASSERT_TRUE(reader.opened());
    PeerPackets peer(kHandle);
    const test::YuvPicture sizes[] = {test::PatternPicture(320, 240), test::PatternPicture(1280, 720),
                                      test::PatternPicture(176, 144)};
    for (const test::YuvPicture& source : sizes) {
        SCOPED_TRACE(source.width);
        peer.SendUnits(test::EncodeUnits("libx264", source, 1));
        ASSERT_EQ(reader.event->Wait(kEventWaitMs), platform::WaitStatus::Signalled);
        ASSERT_EQ(reader.mutex->Lock(kEventWaitMs), platform::LockStatus::Acquired);
        EXPECT_EQ(reader.Field(0), static_cast<uint32_t>(source.width));
        EXPECT_EQ(reader.Field(1), static_cast<uint32_t>(source.height));
        EXPECT_EQ(reader.Field(2), static_cast<uint32_t>(source.width * source.height * 3 / 2));
        EXPECT_GT(test::Psnr(source, reader.Picture()), 30.0);
        reader.mutex->Unlock();
    }
}

// The result is width*height*3/2 for even, positive sizes that fit the section: 2x2 gives 6, and
// 4096x4096 gives 0x1800000, which is the largest accepted. Zero, negative or odd sides, and
// anything larger, give no value.
TEST(Nv12FrameBytesTest, SizesThatFitAndSizesRefused) {
    struct Case {
        int width, height;
        std::optional<uint32_t> bytes;
    };
    const Case cases[] = {
        {1280, 720, 1280u * 720 * 3 / 2}, {4096, 4096, 0x1800000u},   {2, 2, 6u}, {0, 720, std::nullopt},
        {1280, -2, std::nullopt},         {321, 240, std::nullopt},    // odd: packed NV12 has no layout for it
        {320, 239, std::nullopt},         {4097, 4095, std::nullopt},  // odd, and its chroma would run past the section
        {4098, 4096, std::nullopt},                                    // larger than the section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(Nv12FrameBytes(c.width, c.height), c.bytes);
    }
}

TEST(Nv12FrameSectionTest, RefusedFramesLeaveTheSectionUntouched) {
    std::unique_ptr<Nv12FrameSection> section = Nv12FrameSection::Create(9100);
    ASSERT_TRUE(section);
    SectionReader reader(9100);
    ASSERT_TRUE(reader.opened());
    int fills = 0;
    // The fill marks the first luma byte, so that byte staying 0 proves the fill was never called.
    const Nv12Fill fill = [&](uint8_t* luma, uint8_t*) {
        ++fills;
        luma[0] = 0x55;
        return true;
    };
    const int sizes[][2] = {{321, 240}, {320, 241}, {4097, 4095}, {4098, 4096}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size[0]);
        EXPECT_EQ(section->Write(size[0], size[1], fill), Nv12WriteResult::Refused);
        EXPECT_EQ(reader.Field(0), 0u);
        EXPECT_EQ(reader.Field(2), 0u);
        EXPECT_EQ(reader.section->data()[kNv12HeaderBytes], 0);
    }
    EXPECT_EQ(fills, 0) << "the planes are never handed out";
    EXPECT_EQ(reader.event->Wait(0), platform::WaitStatus::Timeout);
}

// A picture written straight into the section: the header follows a whole picture only; one
// whose conversion failed leaves the header zero and the event unset.
TEST(Nv12FrameSectionTest, TheHeaderFollowsAWholePictureOnly) {
    std::unique_ptr<Nv12FrameSection> section = Nv12FrameSection::Create(9102);
    ASSERT_TRUE(section);
    SectionReader reader(9102);
    ASSERT_TRUE(reader.opened());
    // For 64x32 the luma is 2048 bytes of 81 and the chroma is 1024 bytes of 90. The checks at
    // offsets 2047 and 2048 past the header find the boundary between the two planes.
    EXPECT_EQ(section->Write(64, 32,
                             [](uint8_t* luma, uint8_t* chroma) {
                                 std::memset(luma, 81, 64 * 32);
                                 std::memset(chroma, 90, 64 * 16);
                                 return true;
                             }),
              Nv12WriteResult::Written);
    EXPECT_EQ(reader.Field(0), 64u);
    EXPECT_EQ(reader.Field(1), 32u);
    EXPECT_EQ(reader.Field(2), 64u * 32 * 3 / 2);
    EXPECT_EQ(reader.section->data()[kNv12HeaderBytes + 64 * 32 - 1], 81);
    EXPECT_EQ(reader.section->data()[kNv12HeaderBytes + 64 * 32], 90);
    EXPECT_EQ(reader.event->Wait(0), platform::WaitStatus::Signalled);
    // A fill that returns false makes the result Failed. The header is reset to zero rather than
    // left describing the previous picture, and the event is not set.
    EXPECT_EQ(section->Write(64, 32,
                             [](uint8_t* luma, uint8_t*) {
                                 std::memset(luma, 16, 64 * 8);
                                 return false;
                             }),
              Nv12WriteResult::Failed);
    EXPECT_EQ(reader.Field(0), 0u);
    EXPECT_EQ(reader.Field(2), 0u);
    EXPECT_EQ(reader.event->Wait(0), platform::WaitStatus::Timeout);
}

// Each of the three objects' backing files must carry mode 0600: read and write for the owner
// only.
TEST(Nv12FrameSectionTest, ObjectsAreTheOwnersAlone) {
    std::unique_ptr<Nv12FrameSection> section = Nv12FrameSection::Create(9101);
    ASSERT_TRUE(section);
    const Nv12FrameNames names = Nv12FrameNamesFor(9101);
    for (const std::string& name : {names.mutex, names.section, names.event}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> path = platform::SharedObjectPath(name);
        ASSERT_TRUE(path);
        struct stat info {};
        ASSERT_EQ(stat(path->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

}  // namespace
}  // namespace vantric::service
