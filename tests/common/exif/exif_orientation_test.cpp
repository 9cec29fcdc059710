// The Exif orientation reader over JPEG bytes built here: the eight orientations in both
// byte orders, files that are not JPEG or carry no Exif, damaged and hostile tables, and
// every truncation of a valid file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/exif/exif_orientation.h"

namespace {

using vantric::ExifInfo;
using vantric::ParseExif;

// One 12-byte IFD entry as Directory writes it.
struct IfdEntry {
    uint16_t tag;
    uint16_t format;
    uint32_t count;
    uint32_t value;
};

// A TIFF block ("II" or "MM" header, IFD0 at `firstOffset`, then optional extra bytes).
class TiffBuilder {
public:
    // The order override lets a test write an invalid order such as "IM". After the magic 42 the
    // first directory offset is 8, so the first Directory call lands right where that offset
    // points.
    explicit TiffBuilder(bool bigEndian, std::string order = {}) : big_(bigEndian) {
        if (order.empty()) order = bigEndian ? "MM" : "II";
        bytes_.assign(order.begin(), order.end());
        U16(0x2A);
        U32(8);
    }
    // Overwrites bytes 2..3 of the header in the block's own byte order.
    TiffBuilder& Magic(uint16_t magic) {
        Put16(2, magic);
        return *this;
    }
    // Overwrites header bytes 4..7, the offset of the first directory.
    TiffBuilder& FirstOffset(uint32_t offset) {
        Put32(4, offset);
        return *this;
    }
    // A directory at the current end; returns its offset.
    uint32_t Directory(const std::vector<IfdEntry>& entries, uint16_t countOverride = 0) {
        uint32_t at = static_cast<uint32_t>(bytes_.size());
        // A nonzero override claims more entries than are written. Zero means the real count, so
        // an override of zero entries is not possible.
        U16(countOverride ? countOverride : static_cast<uint16_t>(entries.size()));
        for (const IfdEntry& e : entries) {
            U16(e.tag);
            U16(e.format);
            U32(e.count);
            // A SHORT value sits in the first two bytes of the value field.
            if (e.format == 3 && e.count <= 2) {
                U16(static_cast<uint16_t>(e.value));
                U16(0);
            } else {
                U32(e.value);
            }
        }
        // A next-directory offset of 0 ends the chain. A directory takes 2 + 12 x entries + 4
        // bytes, which is the sum the tests use to point just past it.
        U32(0);
        return at;
    }
    void U16(uint16_t v) { big_ ? Append({uint8_t(v >> 8), uint8_t(v)}) : Append({uint8_t(v), uint8_t(v >> 8)}); }
    void U32(uint32_t v) {
        if (big_) {
            U16(uint16_t(v >> 16));
            U16(uint16_t(v));
        } else {
            U16(uint16_t(v));
            U16(uint16_t(v >> 16));
        }
    }
    // Offsets inside the TIFF block count from its first byte, so size() is the offset of whatever
    // is appended next.
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void Append(std::initializer_list<uint8_t> b) { bytes_.insert(bytes_.end(), b); }
    void Put16(size_t at, uint16_t v) {
        bytes_[at] = big_ ? uint8_t(v >> 8) : uint8_t(v);
        bytes_[at + 1] = big_ ? uint8_t(v) : uint8_t(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        big_ ? (Put16(at, uint16_t(v >> 16)), Put16(at + 2, uint16_t(v)))
             : (Put16(at, uint16_t(v)), Put16(at + 2, uint16_t(v >> 16)));
    }
    bool big_;
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& payload) {
    // The big-endian length includes its own two bytes: a 6-byte payload gets length 8.
    std::vector<uint8_t> out{0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> ExifPayload(const TiffBuilder& tiff) {
    // The six-byte Exif header comes before the TIFF block; TIFF offsets start after it.
    std::vector<uint8_t> payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.bytes().begin(), tiff.bytes().end());
    return payload;
}

// SOI, the given segments, a small scan and EOI.
std::vector<uint8_t> Jpeg(const std::vector<std::vector<uint8_t>>& segments) {
    std::vector<uint8_t> out{0xFF, 0xD8};
    for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
    // A small SOS header, a few entropy bytes, then EOI (FF D9). The "no end marker" case below
    // cuts that EOI off.
    std::vector<uint8_t> scan = Segment(0xDA, {1, 1, 0, 0, 63, 0});
    out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0x12, 0x34, 0x56, 0xFF, 0xD9});
    return out;
}

std::vector<uint8_t> JpegWithTiff(const TiffBuilder& tiff) { return Jpeg({Segment(0xE1, ExifPayload(tiff))}); }

std::vector<uint8_t> OrientedJpeg(bool bigEndian, uint16_t orientation) {
    TiffBuilder tiff(bigEndian);
    // Another entry, of format 2 with four inline bytes, comes first, so orientation is not the
    // first entry read.
    tiff.Directory({{0x010F, 2, 4, 0x00414243}, {0x0112, 3, 1, orientation}});
    return JpegWithTiff(tiff);
}

struct Parsed {
    int result;
    uint16_t orientation;
};

// Returns the orientation field whatever the result, so callers check it only on kExifOk.
Parsed Parse(const std::vector<uint8_t>& bytes) {
    ExifInfo info;
    int result = ParseExif(bytes.data(), bytes.size(), info);
    return {result, info.orientation};
}

TEST(ExifOrientation, EveryOrientationInBothByteOrders) {
    for (bool big : {false, true}) {
        for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
            Parsed p = Parse(OrientedJpeg(big, orientation));
            EXPECT_EQ(p.result, vantric::kExifOk) << big << " " << orientation;
            EXPECT_EQ(p.orientation, orientation) << big;
        }
    }
}

TEST(ExifOrientation, TurnsOnlyTheThreeUprightRotations) {
    // Indexed by orientation: only 3, 6 and 8 rotate (180, 90, 270). Mirrored values and the
    // out-of-range values 0 and 9 give 0.
    const int expected[] = {0, 0, 0, 180, 0, 0, 90, 0, 270, 0};
    for (uint16_t orientation = 0; orientation <= 9; ++orientation)
        EXPECT_EQ(vantric::ClockwiseRotationFor(orientation), expected[orientation]) << orientation;
}

TEST(ExifOrientation, ResultCodesOfFilesAndTables) {
    // Exif IFD whose count runs past the segment, after a readable orientation.
    TiffBuilder exifPastEnd(true);
    // size() is still 8 when the argument is evaluated, so the pointer is 8 + 2 + 24 + 4 = 38,
    // right after IFD0. There a count of 40 claims 480 bytes the segment does not have.
    exifPastEnd.Directory({{0x0112, 3, 1, 6}, {0x8769, 4, 1, exifPastEnd.size() + 2 + 2 * 12 + 4}});
    exifPastEnd.U16(40);
    exifPastEnd.U16(0);  // two more bytes: the count can be read
    // The same layout for the GPS pointer in little-endian order, whose count of 3 still runs past
    // the end.
    TiffBuilder gpsPastEnd(false);
    gpsPastEnd.Directory({{0x0112, 3, 1, 3}, {0x8825, 4, 1, gpsPastEnd.size() + 2 + 2 * 12 + 4}});
    gpsPastEnd.U16(3);
    gpsPastEnd.U16(0);
    TiffBuilder intactExif(false);
    // The second Directory lands at 38, the offset the pointer names, and is whole, so the file
    // parses with orientation 8.
    intactExif.Directory({{0x0112, 3, 1, 8}, {0x8769, 4, 1, intactExif.size() + 2 + 2 * 12 + 4}});
    intactExif.Directory({{0x9000, 7, 4, 0x30333230}});
    TiffBuilder badOrder(false, "IM");
    badOrder.Directory({{0x0112, 3, 1, 6}});
    TiffBuilder badMagic(false);
    badMagic.Magic(43).Directory({{0x0112, 3, 1, 6}});
    TiffBuilder firstPastEnd(false);
    firstPastEnd.FirstOffset(4000).Directory({{0x0112, 3, 1, 6}});
    TiffBuilder firstWraps(false);  // 0xFFFFFFFA + 6 is 0 in 32 bits
    firstWraps.FirstOffset(0xFFFFFFFAu).Directory({{0x0112, 3, 1, 6}});
    TiffBuilder countPastEnd(true);
    // Claims 9 entries where only one is written.
    countPastEnd.Directory({{0x0112, 3, 1, 6}}, 9);
    // An Exif pointer far past the segment: its count cannot be read, so it is not checked.
    TiffBuilder exifFarAway(false);
    exifFarAway.Directory({{0x0112, 3, 1, 6}, {0x8769, 4, 1, 0xFFFFFFFFu}});
    // A RATIONAL pointer entry whose count x 8 is 2^32 counts as no entry, so the damaged
    // directory it names is never looked at.
    TiffBuilder rationalOverflow(false);
    rationalOverflow.Directory({{0x0112, 3, 1, 6}, {0x8769, 5, 0x20000000u, 2}});
    // An orientation whose SHORT count x 2 is 2^32 counts as no entry.
    TiffBuilder shortOverflow(true);
    shortOverflow.Directory({{0x0112, 3, 0x80000000u, 0}});
    // An orientation of three SHORTs lies out of line.
    TiffBuilder outOfLine(true);
    // Three SHORTs need 6 bytes, so the value field is an offset: 8 + 2 + 12 + 4 = 26, where 8, 1,
    // 1 are written. The first of them is read as orientation 8.
    outOfLine.Directory({{0x0112, 3, 3, outOfLine.size() + 2 + 12 + 4}});
    outOfLine.U16(8);
    outOfLine.U16(1);
    outOfLine.U16(1);
    // An unknown format counts as no entry.
    TiffBuilder unknownFormat(false);
    unknownFormat.Directory({{0x0112, 8, 1, 6}});

    // Ends in FF D9 like a JPEG, so only its start sets it apart.
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 0xFF, 0xD9};
    std::vector<uint8_t> noEnd = OrientedJpeg(false, 6);
    noEnd.resize(noEnd.size() - 2);
    std::vector<uint8_t> jfifSegment = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    std::vector<uint8_t> jfif = Jpeg({jfifSegment});
    TiffBuilder oriented(false);
    oriented.Directory({{0x0112, 3, 1, 3}});
    // An APP1 segment whose payload lacks the Exif header, so it is not taken as Exif.
    std::string xmpName = "http://ns.adobe.com/xap/1.0/";
    std::vector<uint8_t> xmp(xmpName.begin(), xmpName.end());
    xmp.resize(xmp.size() + 20, 'x');
    // A 10-byte payload gives a length field of 12, under the 16 the reader needs.
    std::vector<uint8_t> shortSegment = Jpeg({Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0})});
    std::vector<uint8_t> segmentPastEnd = OrientedJpeg(false, 6);
    // Byte 4 is the high length byte of the APP1 segment (after SOI and marker); 0x7F claims a
    // length far past the file.
    segmentPastEnd[4] = 0x7F;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
        uint16_t orientation;  // checked when the result is 0
    };
    const std::vector<Case> cases = {
        {"png", png, vantric::kExifNotJpeg, 0},
        {"three bytes", {0xFF, 0xD8, 0xFF}, vantric::kExifNotJpeg, 0},
        {"no end marker", noEnd, vantric::kExifNotJpeg, 0},
        {"no app1", jfif, vantric::kExifNoExifSegment, 0},
        {"app1 of xmp", Jpeg({Segment(0xE1, xmp)}), vantric::kExifNoExifSegment, 0},
        {"segment under 16 bytes", shortSegment, vantric::kExifDamaged, 0},
        {"segment past the end", segmentPastEnd, vantric::kExifDamaged, 0},
        {"byte order IM", JpegWithTiff(badOrder), vantric::kExifUnknownByteOrder, 0},
        {"magic 43", JpegWithTiff(badMagic), vantric::kExifDamaged, 0},
        {"first directory past the end", JpegWithTiff(firstPastEnd), vantric::kExifDamaged, 0},
        {"first directory offset wraps", JpegWithTiff(firstWraps), vantric::kExifDamaged, 0},
        {"directory count past the end", JpegWithTiff(countPastEnd), vantric::kExifDamaged, 0},
        {"exif directory past the end", JpegWithTiff(exifPastEnd), vantric::kExifDamaged, 0},
        {"gps directory past the end", JpegWithTiff(gpsPastEnd), vantric::kExifDamaged, 0},
        {"intact exif directory", JpegWithTiff(intactExif), vantric::kExifOk, 8},
        {"exif pointer far away", JpegWithTiff(exifFarAway), vantric::kExifOk, 6},
        {"rational count overflows", JpegWithTiff(rationalOverflow), vantric::kExifOk, 6},
        {"short count overflows", JpegWithTiff(shortOverflow), vantric::kExifOk, 0},
        {"orientation out of line", JpegWithTiff(outOfLine), vantric::kExifOk, 8},
        {"unknown format", JpegWithTiff(unknownFormat), vantric::kExifOk, 0},
        {"tiff header without a directory", Jpeg({Segment(0xE1, ExifPayload(TiffBuilder(false)))}),
         vantric::kExifDamaged, 0},
        {"exif after a jfif segment", Jpeg({jfifSegment, Segment(0xE1, ExifPayload(oriented))}), vantric::kExifOk, 3},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.bytes);
        EXPECT_EQ(p.result, c.result) << c.name;
        if (c.result == vantric::kExifOk) {
            EXPECT_EQ(p.orientation, c.orientation) << c.name;
        }
    }
    ExifInfo info;
    // A null buffer of length 0 is refused as not JPEG.
    EXPECT_EQ(ParseExif(nullptr, 0, info), vantric::kExifNotJpeg);
}

TEST(ExifOrientation, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> whole = OrientedJpeg(true, 6);
    // Every strict prefix, from the empty one up to one byte short, must fail.
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
        EXPECT_NE(Parse(cut).result, vantric::kExifOk) << length;
    }
}

}  // namespace
