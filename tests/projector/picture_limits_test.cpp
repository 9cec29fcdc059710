// What bounds the pictures a phone sends before anything is decoded or stored: the size a
// picture's header declares, the free space of the disk an upload goes to, and the copies
// saved under one name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "common/picture/picture_size.h"
#include "projector/lan/picture_cache.h"
#include "projector/window/picture_file.h"
#include "tests/support/child_process.h"

namespace {

using namespace vantric;
using namespace vantric::projector;
using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(PictureSizeTest, TheHeaderTellsTheSizeOfEachKindPhonesSend) {
    const Bytes png = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                       'R',  0,   0,   0x4E, 0x20, 0,    0,    0x27, 0x10, 8, 0, 0,  0,   0};
    // SOI, an APP0 segment, then SOF2 (progressive) of 3000 x 4000.
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0,    4,    0, 0, 0xFF, 0xC2, 0,
                        11,   8,    0x0F, 0xA0, 0x0B, 0xB8, 1, 1, 0x11, 0};
    // A 10 x 10 screen whose first image, after a comment, is 30000 x 20000.
    const Bytes gif = Cat({{'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0},
                           Bytes(6, 0),
                           {0x21, 0xFE, 2, 'h', 'i', 0, 0x2C, 0, 0, 0, 0, 0x30, 0x75, 0x20, 0x4E, 0}});
    const Bytes bmp = Cat({{'B', 'M'}, Bytes(12, 0), {40, 0, 0, 0, 0x40, 0x1F, 0, 0, 0xC0, 0xE0, 0xFF, 0xFF}});
    const Bytes webp = Cat({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'},
                            Bytes(8, 0),
                            {0x3F, 0x9C, 0, 0x3F, 0x9C, 0}});
    const Bytes tiff = {'M', 'M',  0,    42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0,    0,
                        1,   0x01, 0xF4, 0,  0, 1, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0x03, 0xE8};
    // 40000 x 40000, then a second width entry of 1 that a decoder ignores.
    const Bytes tiffTwice = {'I', 'I', 42, 0, 8, 0, 0, 0,    3,    0, 0, 1, 3, 0, 1, 0, 0, 0, 0x40, 0x9C, 0, 0, 1,
                             1,   3,   0,  1, 0, 0, 0, 0x40, 0x9C, 0, 0, 0, 1, 3, 0, 1, 0, 0, 0,    1,    0, 0, 0};
    const struct {
        const char* kind;
        Bytes file;
        std::optional<PictureDimensions> size;
    } cases[] = {
        {"PNG", png, PictureDimensions{20000, 10000}},
        {"progressive JPEG", jpeg, PictureDimensions{3000, 4000}},
        {"GIF whose image is larger than its screen", gif, PictureDimensions{30000, 20000}},
        {"BMP stored top row first", bmp, PictureDimensions{8000, 8000}},
        {"WebP with a canvas", webp, PictureDimensions{40000, 40000}},
        {"big-endian TIFF", tiff, PictureDimensions{500, 1000}},
        {"TIFF naming its width twice", tiffTwice, PictureDimensions{40000, 40000}},
        {"PNG cut short", Bytes(png.begin(), png.begin() + 20), std::nullopt},
        {"JPEG without a frame", Bytes(jpeg.begin(), jpeg.begin() + 8), std::nullopt},
        {"another kind of file", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::optional<PictureDimensions> size = ReadPictureSize(c.file);
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (!size) continue;
        EXPECT_EQ(size->width, c.size->width);
        EXPECT_EQ(size->height, c.size->height);
    }
}

// A WebP header of 257 x 257 followed by SVG text of 20000 x 20000: read as what its header
// says, it is refused instead of drawn as the far larger SVG.
TEST(PictureFileTest, AFileIsDecodedOnlyAsTheKindItsSizeWasReadFrom) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\"></svg>";
    Bytes file = {'R', 'I', 'F', 'F', 1, 1, 1, 1, 'W',  'E',  'B',  'P', 'V', 'P', '8',
                  ' ', 1,   1,   1,   1, 1, 1, 1, 0x9D, 0x01, 0x2A, 1,   1,   1,   1};
    file.insert(file.end(), svg.begin(), svg.end());
    const std::optional<PictureDimensions> size = ReadPictureSize(file);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->pixels(), 257u * 257u);
    vantric::test::TempDir folder;
    const std::string path = folder.path() + "/picture.webp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    Picture picture;
    EXPECT_EQ(LoadPictureFile(path, picture, ScreenSize{}), PictureLoad::Unreadable);
    EXPECT_FALSE(picture.surface);
}

TEST(PictureCacheTest, RoomIsLeftOnTheDiskOfTheFolder) {
    vantric::test::TempDir folder;
    EXPECT_TRUE(HasRoomFor(folder.path(), 1024)) << "this test needs more than half a gigabyte free";
    EXPECT_FALSE(HasRoomFor(folder.path(), uint64_t{1} << 62));
    EXPECT_FALSE(HasRoomFor(folder.path() + "/no/such", 0));
}

// A picture sent again and again under one name is saved kMaxNumberedNames times, then no more.
TEST(PictureCacheTest, CopiesUnderOneNameAreBounded) {
    vantric::test::TempDir cacheFolder;
    vantric::test::TempDir saveFolder;
    const PictureCache cache(cacheFolder.path() + "/", saveFolder.path() + "/");
    const std::string cached = cache.PathFor(1, "jpg");
    std::ofstream(cached) << "picture";
    for (int n = 0; n < kMaxNumberedNames; ++n) ASSERT_TRUE(cache.SaveCopy(cached, "photo.jpg")) << n;
    EXPECT_FALSE(cache.SaveCopy(cached, "photo.jpg"));
    const auto files =
        std::distance(std::filesystem::directory_iterator(saveFolder.path()), std::filesystem::directory_iterator());
    EXPECT_EQ(files, kMaxNumberedNames);
    EXPECT_TRUE(cache.SaveCopy(cached, "other.jpg")) << "another name is saved";
}

}  // namespace
