/*
 * Checks the records ShapeRecord builds from a cursor image and capture options. A hidden or
 * absent pointer gives a 12-byte plain record. A standard pointer with StandardCursorIds set gives
 * a 16-byte record of kind 1. Any other pointer gives a header holding the hotspot, followed by a
 * PNG, or by an icon file when CursorAsIconFile is set. With StandardCursorIds set, the header
 * carries an extra zero field at offset 12, which moves the hotspot to 16 and 20 and the picture
 * to 24; without it, the hotspot starts at 12 and the picture at 20. An image whose encoding does
 * not fit yields no record.
 */
#include <png.h>

#include <gtest/gtest.h>

#include "capture/screen/cursor_records.h"

namespace vantric::capture {
namespace {

// Every test image has its hotspot at 3,4 and the same colour in all its pixels; the pixel count
// is widened to size_t before multiplying.
platform::x11::CursorImage Image(uint32_t w, uint32_t h, uint32_t argb, std::string name = {}) {
    platform::x11::CursorImage image;
    image.width = w;
    image.height = h;
    image.hotspotX = 3;
    image.hotspotY = 4;
    image.argb.assign(static_cast<size_t>(w) * h, argb);
    image.name = std::move(name);
    return image;
}

// Reads the four bytes at the offset as a big-endian value.
uint32_t Be32(const std::vector<uint8_t>& r, size_t at) {
    return static_cast<uint32_t>(r[at] << 24 | r[at + 1] << 16 | r[at + 2] << 8 | r[at + 3]);
}

TEST(CursorRecords, StandardPointersGiveFormA) {
    screen::CaptureOptions options;
    options.StandardCursorIds = 1;
    const auto arrow = Image(16, 16, 0xFF000000, "left_ptr");
    const auto record = ShapeRecord(&arrow, 0.5f, 0.5f, options);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 16u);
    EXPECT_EQ(Be32(*record, 0), 1u);
    EXPECT_EQ(std::vector<uint8_t>(record->end() - 4, record->end()), (std::vector<uint8_t>{0, 0, 0x7F, 0}));
}

TEST(CursorRecords, OtherPointersGiveAPngWithTheHotspot) {
    screen::CaptureOptions options;
    options.StandardCursorIds = 1;
    // The pixel 0x80402010 holds premultiplied colour at half alpha, so red 0x40 un-premultiplies
    // to 0x40 * 255 / 0x80, about 0x7F or 0x80, hence the tolerance of 1 below.
    const auto custom = Image(24, 20, 0x80402010);
    const auto b = ShapeRecord(&custom, 0, 0, options);
    ASSERT_TRUE(b);
    EXPECT_EQ(Be32(*b, 12), 0u);
    EXPECT_EQ(Be32(*b, 16), 3u);
    EXPECT_EQ(Be32(*b, 20), 4u);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&png, b->data() + 24, b->size() - 24));
    EXPECT_EQ(png.width, 24u);
    EXPECT_EQ(png.height, 20u);
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(rgba[3], 0x80);  // alpha kept, colour un-premultiplied
    EXPECT_NEAR(rgba[0], 0x80, 1);

    options.StandardCursorIds = 0;
    const auto c = ShapeRecord(&custom, 0, 0, options);
    ASSERT_TRUE(c);
    EXPECT_EQ(Be32(*c, 12), 3u);
    EXPECT_EQ((*c)[20], 0x89);  // PNG signature
    options.CursorAsIconFile = 1;
    const auto icon = ShapeRecord(&custom, 0, 0, options);
    ASSERT_TRUE(icon);
    EXPECT_EQ((*icon)[20 + 2], 1);   // ICONDIR type 1
    EXPECT_EQ((*icon)[20 + 6], 24);  // entry width
}

TEST(CursorRecords, HiddenAndMissingPointersGiveThePlainRecord) {
    screen::CaptureOptions options;
    // A picture whose pixels are all fully transparent counts as hidden.
    const auto hidden = Image(8, 8, 0x00000000);
    const auto r = ShapeRecord(&hidden, 0, 0, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 12u);
    EXPECT_EQ(Be32(*r, 0), 0u);
    EXPECT_EQ(ShapeRecord(nullptr, 0, 0, options)->size(), 12u);
}

TEST(CursorRecords, AnImageTooLargeForTheSectionIsSkipped) {
    screen::CaptureOptions options;
    auto noisy = Image(256, 256, 0);
    uint32_t seed = 1;
    for (auto& p : noisy.argb) {
        // A linear congruential sequence makes opaque noise that PNG cannot compress, so 256x256
        // of it does not fit.
        seed = seed * 1664525 + 1013904223;
        p = seed | 0xFF000000;
    }
    EXPECT_FALSE(ShapeRecord(&noisy, 0, 0, options));
}

}  // namespace
}  // namespace vantric::capture
