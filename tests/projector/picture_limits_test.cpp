// What bounds the pictures a phone sends before anything is decoded or stored: the size a
// picture's header declares, the free space of the disk an upload goes to, and the copies
// saved under one name and in one connection.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "common/picture/picture_size.h"
#include "platform/net/ipv4.h"
#include "platform/net/local_pair.h"
#include "projector/lan/picture_cache.h"
#include "projector/lan/picture_requests.h"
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

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 1;
    uint32_t value = 0;
};
constexpr uint16_t kByte = 1, kShort = 3, kLong = 4, kSShort = 8, kSLong = 9, kLong8 = 16;

// A TIFF of one directory at offset 8 holding `entries`, then `after`; a SHORT's value in the
// first two bytes of its field.
Bytes Tiff(bool little, std::initializer_list<TiffEntry> entries, const Bytes& after = {}) {
    Bytes file = little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
    ByteWriter w(file);
    auto u16 = [&](uint16_t v) { little ? w.U16Le(v) : w.U16Be(v); };
    auto u32 = [&](uint32_t v) { little ? w.U32Le(v) : w.U32Be(v); };
    u32(8);
    u16(static_cast<uint16_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == kShort || e.type == kSShort) {
            u16(static_cast<uint16_t>(e.value));
            u16(0);
        } else if (e.type == kByte) {
            w.U8(static_cast<uint8_t>(e.value));
            w.U8(0);
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);  // no next directory
    file.insert(file.end(), after.begin(), after.end());
    return file;
}

// The offset of what follows a directory of two entries.
constexpr uint32_t kAfterTwoEntries = 8 + 2 + 2 * 12 + 4;

Bytes U64(bool little, uint64_t value) {
    Bytes b;
    ByteWriter w(b);
    little ? w.U64Le(value) : w.U64Be(value);
    return b;
}

// A width of a type libtiff reads but the check does not count is refused, whatever its
// value: a LONG8's value lies elsewhere (read as a LONG, the check would take the offset),
// and BYTE, SSHORT and SLONG are not what a picture's size is written as. Tiles count too:
// libtiff makes a whole tile at a time.
TEST(PictureSizeTest, ATiffSizeCountsOnlyAsTheDecoderReadsIt) {
    const TiffEntry height{257, kShort, 1, 20000};
    const struct {
        const char* name;
        std::initializer_list<TiffEntry> entries;
        std::optional<PictureDimensions> size;
    } rows[] = {
        {"LONG width", {{256, kLong, 1, 20000}, height}, PictureDimensions{20000, 20000}},
        {"SHORT width", {{256, kShort, 1, 500}, height}, PictureDimensions{500, 20000}},
        {"LONG8 width, its value at an offset", {{256, kLong8, 1, kAfterTwoEntries}, height}, std::nullopt},
        {"SSHORT width", {{256, kSShort, 1, 20000}, height}, std::nullopt},
        {"SLONG width", {{256, kSLong, 1, 20000}, height}, std::nullopt},
        {"BYTE width", {{256, kByte, 1, 200}, height}, std::nullopt},
        {"LONG8 height", {{256, kLong, 1, 100}, {257, kLong8, 1, kAfterTwoEntries}}, std::nullopt},
        {"two widths in one entry", {{256, kLong, 2, kAfterTwoEntries}, height}, std::nullopt},
        {"tiles larger than the picture",
         {{256, kShort, 1, 16}, {257, kShort, 1, 16}, {322, kLong, 1, 65536}, {323, kLong, 1, 65536}},
         PictureDimensions{65536, 65536}},
        {"tiles of a LONG8", {{256, kShort, 1, 16}, {257, kShort, 1, 16}, {322, kLong8, 1, 0}}, std::nullopt},
    };
    for (const bool little : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (little ? ", little-endian" : ", big-endian"));
            const Bytes file = Tiff(little, row.entries, Cat({U64(little, 20000), U64(little, 20000)}));
            const std::optional<PictureDimensions> size = ReadPictureSize(file);
            ASSERT_EQ(size.has_value(), row.size.has_value());
            if (!size) continue;
            EXPECT_EQ(size->width, row.size->width);
            EXPECT_EQ(size->height, row.size->height);
        }
    }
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

// The phone's side of the picture connection: requests and uploads written ahead, read by
// PictureRequests request by request.
class PicturePhone {
public:
    PicturePhone() {
        if (platform::OpenStreamPair(phone_, projector_) != 0) ADD_FAILURE() << "no socket pair";
    }
    // A picture of `id` uploaded (or, when `cached`, found in the cache) under `name`.
    void SendNamed(uint32_t id, const std::string& name, const Bytes& upload, bool cached) {
        Bytes field{0, 0};
        for (char c : name) field.insert(field.end(), {static_cast<uint8_t>(c), 0});
        Bytes request;
        ByteWriter w(request);
        w.U8(2);
        w.U32Be(static_cast<uint32_t>(field.size()));
        w.Bytes(field);
        for (uint32_t v : {0u, id, 0u}) w.U32Be(v);
        if (!cached) {
            w.U32Be(0);
            w.U32Be(static_cast<uint32_t>(upload.size()));
            w.U16Be(6);
            w.Bytes(Bytes{'b', 0, 'm', 0, 'p', 0});
            w.Bytes(upload);
        }
        ASSERT_EQ(platform::SendAll(phone_.fd(), request.data(), request.size()), 0);
        ++requests_;
    }
    // Serves every request sent.
    void Serve(const PictureCache& cache, SaveBudget budget) {
        PictureRequests requests(
            cache,
            [](const std::string& path, int) {
                Picture picture;
                return LoadPictureFile(path, picture, ScreenSize{}) == PictureLoad::Loaded;
            },
            budget);
        for (int i = 0; i < requests_; ++i) ASSERT_TRUE(requests.Handle(projector_.fd())) << "request " << i;
    }

private:
    platform::SocketHandle phone_;
    platform::SocketHandle projector_;
    int requests_ = 0;
};

Bytes BmpFile(int side, const std::string& folder) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 10, 200, 30));
    const std::string path = folder + "/made.bmp";
    SDL_SaveBMP(surface, path.c_str());
    SDL_FreeSurface(surface);
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint64_t FolderBytes(const std::string& folder) {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) total += entry.file_size();
    return total;
}

// What named pictures add to the picture-save folder in one connection: a cached picture once
// per name, nothing that is no picture, and no more than the connection's budget.
TEST(PictureCacheTest, NamedPicturesAddToTheSaveFolderOnlyWhatTheConnectionMay) {
    vantric::test::TempDir made;
    const Bytes picture = BmpFile(32, made.path());
    ASSERT_GT(picture.size(), 4096u);
    Bytes notPicture(20000);
    for (size_t i = 0; i < notPicture.size(); ++i) notPicture[i] = static_cast<uint8_t>(i * 131 + 7);
    const SaveBudget roomy;
    const struct Row {
        const char* what;
        std::function<void(PicturePhone&)> send;
        SaveBudget budget;
        uint64_t added;
    } rows[] = {
        {"a cached picture named twice",
         [&](PicturePhone& p) {
             p.SendNamed(1, "photo.bmp", picture, false);
             p.SendNamed(1, "photo.bmp", {}, true);
         },
         roomy, picture.size()},
        {"a named upload that is no picture", [&](PicturePhone& p) { p.SendNamed(2, "data.bmp", notPicture, false); },
         roomy, 0},
        {"a cached picture under thirty names",
         [&](PicturePhone& p) {
             p.SendNamed(3, "copy0.bmp", picture, false);
             for (int n = 1; n < 30; ++n) p.SendNamed(3, "copy" + std::to_string(n) + ".bmp", {}, true);
         },
         SaveBudget{picture.size() * 5 + picture.size() / 2, 1000}, picture.size() * 5},
        {"thirty pictures past the number of files",
         [&](PicturePhone& p) {
             for (uint32_t id = 10; id < 40; ++id) p.SendNamed(id, "many.bmp", picture, false);
         },
         SaveBudget{roomy.bytes, 4}, picture.size() * 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vantric::test::TempDir cacheFolder;
        vantric::test::TempDir saveFolder;
        const PictureCache cache(cacheFolder.path() + "/", saveFolder.path() + "/");
        ASSERT_TRUE(cache.Prepare());
        PicturePhone phone;
        row.send(phone);
        phone.Serve(cache, row.budget);
        EXPECT_EQ(FolderBytes(saveFolder.path()), row.added);
    }
}

}  // namespace
