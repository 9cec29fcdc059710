#include "app/viewer/host_answers.h"

#include <algorithm>

#include "base/byte_io.h"
#include "common/picture/picture_size.h"

namespace vantric::viewer {
namespace {

constexpr size_t kFormatBytes = 18;            // format tag to extra size
constexpr size_t kFormatWithPeriodBytes = 22;  // and the device period
constexpr int kMaxSamplesPerPacket = 5760;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(std::span<const uint8_t> image) {
    return image.size() >= sizeof kPngSignature &&
           std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin());
}

}  // namespace

std::optional<LoopbackFormat> ParseLoopbackFormat(std::span<const uint8_t> fields) {
    if (fields.size() < kFormatBytes) return std::nullopt;
    ByteReader reader(fields);
    reader.U16Be();  // format tag
    LoopbackFormat format;
    format.channels = reader.U16Be();
    const uint32_t rate = reader.U32Be();
    reader.Skip(4 + 2 + 2 + 2);  // bytes per second, block align, bits, extra size
    if (format.channels < 1 || format.channels > 2 || rate < 8000 || rate > 192000) return std::nullopt;
    format.sampleRate = static_cast<int>(rate);
    if (fields.size() >= kFormatWithPeriodBytes) {
        const uint32_t periodMs = reader.U32Be();
        const float samples = static_cast<float>(rate) / 1000.0f * static_cast<float>(periodMs);
        format.samplesPerPacket = static_cast<int>(std::min(samples, static_cast<float>(kMaxSamplesPerPacket)));
    }
    return format;
}

std::optional<CursorUpdate> ParseCursorRecord(std::span<const uint8_t> record) {
    ByteReader reader(record);
    CursorUpdate update;
    update.visible = reader.U32Be() == 1;
    if (!reader.ok()) return std::nullopt;
    if (record.size() < 16) return update;
    reader.Skip(8);
    update.cursorId = reader.U32Be();
    if (update.cursorId != 0 || record.size() <= 24) return update;
    update.hotspotX = reader.I32Be();
    update.hotspotY = reader.I32Be();
    // The picture's size is read before anything decodes it: a host must not make the viewer
    // decode a huge picture for a cursor.
    const std::span<const uint8_t> image = reader.Rest();
    const std::optional<PictureDimensions> size = IsPng(image) ? ReadPictureSize(image) : std::nullopt;
    if (!size || size->width == 0 || size->height == 0 || size->width > kMaxCursorSide || size->height > kMaxCursorSide)
        return update;
    update.image = image;
    update.hasImage = true;
    return update;
}

}  // namespace vantric::viewer
