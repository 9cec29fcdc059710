#include "common/exif/exif_orientation.h"

#include <algorithm>
#include <span>

#include "base/byte_io.h"

namespace vantric {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifDirectoryTag = 0x8769;
constexpr uint16_t kGpsDirectoryTag = 0x8825;
constexpr uint16_t kFormatShort = 3;
// Directory offsets count from the TIFF header, which starts after "Exif\0\0".
constexpr uint64_t kTiffStart = 6;
constexpr uint64_t kEntrySize = 12;

// Bytes per value of each format taken; 0 for a format that is not taken.
uint64_t FormatSize(uint16_t format) {
    switch (format) {
        case 1:
        case 2:
        case 7: return 1;  // BYTE, ASCII, UNDEFINED
        case 3: return 2;  // SHORT
        case 4:
        case 9: return 4;  // LONG, SLONG
        case 5:
        case 10: return 8;  // RATIONAL, SRATIONAL
        default: return 0;
    }
}

// The Exif segment after its length field, read in the TIFF header's byte order. Every
// position is a 64-bit sum, so offsets near 2^32 cannot wrap past a check.
class ExifSegment {
public:
    explicit ExifSegment(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const { return bytes_.size(); }
    void SetBigEndian(bool big) { big_ = big; }

    // Callers check that `at` + 2 (or + 4) fits first.
    uint16_t U16(uint64_t at) const {
        ByteReader reader(bytes_.subspan(at));
        return big_ ? reader.U16Be() : reader.U16Le();
    }
    uint32_t U32(uint64_t at) const {
        ByteReader reader(bytes_.subspan(at));
        return big_ ? reader.U32Be() : reader.U32Le();
    }
    bool Fits(uint64_t at, uint64_t bytes) const { return at <= size() && bytes <= size() - at; }

private:
    std::span<const uint8_t> bytes_;
    bool big_ = false;
};

struct Entry {
    uint16_t tag;
    uint16_t format;
    uint32_t count;
    uint64_t valueAt;  // where the values start: in the entry itself or at its offset
};

// The entry at `at`; false when its format is not taken or its values do not fit.
bool ReadEntry(const ExifSegment& segment, uint64_t at, Entry& entry) {
    if (!segment.Fits(at, kEntrySize)) return false;
    entry.tag = segment.U16(at);
    entry.format = segment.U16(at + 2);
    entry.count = segment.U32(at + 4);
    const uint64_t size = FormatSize(entry.format);
    if (size == 0) return false;
    const uint64_t bytes = size * entry.count;
    entry.valueAt = bytes <= 4 ? at + 8 : segment.U32(at + 8) + kTiffStart;
    return segment.Fits(entry.valueAt, bytes);
}

// A directory's entry count and its entries (plus the next-directory offset) must fit.
bool DirectoryFits(const ExifSegment& segment, uint64_t at, uint16_t& count) {
    count = segment.U16(at);
    return at + 6 + kEntrySize * count <= segment.size();
}

// A linked directory is checked only when its count can be read at all.
bool LinkedDirectoryIntact(const ExifSegment& segment, uint64_t at) {
    uint16_t count = 0;
    return at + 4 > segment.size() || DirectoryFits(segment, at, count);
}

int ParseExifSegment(std::span<const uint8_t> bytes, ExifInfo& info) {
    static constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    const uint64_t n = bytes.size();
    if (n < 6 || !std::equal(kExifHeader, kExifHeader + 6, bytes.begin())) return kExifNoExifSegment;
    if (n < 14) return kExifDamaged;
    ExifSegment segment(bytes);
    if (bytes[6] == 'I' && bytes[7] == 'I') {
        segment.SetBigEndian(false);
    } else if (bytes[6] == 'M' && bytes[7] == 'M') {
        segment.SetBigEndian(true);
    } else {
        return kExifUnknownByteOrder;
    }
    if (segment.U16(8) != 0x2A) return kExifDamaged;

    const uint64_t first = segment.U32(10) + kTiffStart;
    if (first >= n || first + 2 > n) return kExifDamaged;
    uint16_t count = 0;
    if (!DirectoryFits(segment, first, count)) return kExifDamaged;

    uint64_t exifDirectory = 0;
    uint64_t gpsDirectory = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Entry entry{};
        if (!ReadEntry(segment, first + 2 + kEntrySize * i, entry)) continue;
        if (entry.tag == kOrientationTag && entry.format == kFormatShort && entry.count > 0) {
            info.orientation = segment.U16(entry.valueAt);
        } else if (entry.tag == kExifDirectoryTag) {
            exifDirectory = segment.U32(first + 2 + kEntrySize * i + 8) + kTiffStart;
        } else if (entry.tag == kGpsDirectoryTag) {
            gpsDirectory = segment.U32(first + 2 + kEntrySize * i + 8) + kTiffStart;
        }
    }
    if (exifDirectory && !LinkedDirectoryIntact(segment, exifDirectory)) return kExifDamaged;
    if (gpsDirectory && !LinkedDirectoryIntact(segment, gpsDirectory)) return kExifDamaged;
    return kExifOk;
}

}  // namespace

int ParseExif(const uint8_t* data, size_t length, ExifInfo& info) {
    info = ExifInfo{};
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8) return kExifNotJpeg;

    // The data ends after the last end-of-image marker.
    size_t end = 0;
    for (size_t i = length - 2; i >= 2; --i) {
        if (data[i] == 0xFF && data[i + 1] == 0xD9) {
            end = i + 2;
            break;
        }
    }
    if (end == 0) return kExifNotJpeg;

    size_t app1 = end;
    for (size_t i = 0; i + 1 < end; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xE1) {
            app1 = i;
            break;
        }
    }
    if (app1 == end || end - app1 < 4) return kExifNoExifSegment;

    const uint64_t segmentLength = (uint64_t{data[app1 + 2]} << 8) | data[app1 + 3];
    if (segmentLength < 16 || app1 + 2 + segmentLength > end) return kExifDamaged;
    std::span<const uint8_t> bytes(data + app1 + 4, segmentLength - 2);
    return ParseExifSegment(bytes, info);
}

int ClockwiseRotationFor(uint16_t orientation) {
    switch (orientation) {
        case 3: return 180;
        case 6: return 90;
        case 8: return 270;
        default: return 0;
    }
}

}  // namespace vantric
