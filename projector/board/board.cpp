#include "projector/board/board.h"

#include <cmath>
#include <cstring>

#include "base/byte_io.h"

namespace vantric::projector {
namespace {

uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

std::vector<uint8_t> Board::Snapshot() const {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U32Be(static_cast<uint32_t>(strokes_.size()));
    for (const Stroke& s : strokes_) {
        w.U32Le(Bits(s.width));
        w.U32Be(s.colour);
        w.U32Be(s.eraser ? 1 : 0);
        w.U32Be(static_cast<uint32_t>(s.points.size()));
        for (const BoardPoint& p : s.points) {
            w.U32Le(Bits(p.x));
            w.U32Le(Bits(p.y));
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> Board::NewStroke(int client, uint32_t widthBits, uint32_t colour, uint32_t flags,
                                                     float x, float y) {
    Stroke stroke;
    std::memcpy(&stroke.width, &widthBits, sizeof widthBits);
    if (!std::isfinite(stroke.width) || stroke.width < 0 || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    if (strokes_.size() >= kMaxStrokes) {
        current_.erase(client);
        return std::nullopt;
    }
    stroke.colour = colour;
    stroke.eraser = flags & 1;
    stroke.white = flags & 2;
    stroke.points.push_back({x, y});
    current_[client] = strokes_.size();
    strokes_.push_back(stroke);
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(WhiteboardMsg::NewStroke));
    w.U32Le(widthBits);
    w.U32Le(colour);
    w.U32Le(stroke.eraser ? 1 : 0);
    w.U32Le(Bits(x));
    w.U32Le(Bits(y));
    return out;
}

std::optional<std::pair<BoardSegment, std::vector<uint8_t>>> Board::AddPoint(int client, float x, float y) {
    const auto it = current_.find(client);
    if (it == current_.end() || it->second >= strokes_.size() || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    Stroke& stroke = strokes_[it->second];
    if (stroke.points.size() >= kMaxStrokePoints) return std::nullopt;
    BoardSegment segment;
    segment.pen = Stroke{stroke.width, stroke.colour, stroke.eraser, stroke.white, {}};
    segment.from = stroke.points.back();
    segment.to = {x, y};
    stroke.points.push_back(segment.to);
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(WhiteboardMsg::AddPoint));
    w.U32Be(static_cast<uint32_t>(it->second));
    w.U32Le(Bits(x));
    w.U32Le(Bits(y));
    return std::make_pair(segment, out);
}

void Board::Clear() {
    strokes_.clear();
    current_.clear();
}

}  // namespace vantric::projector
