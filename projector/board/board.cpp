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

size_t Cost(const Stroke& stroke) { return kStrokeCost + stroke.points.size(); }

}  // namespace

std::vector<uint8_t> PointMessage(uint32_t strokeIndex, BoardPoint point) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(WhiteboardMsg::AddPoint));
    w.U32Be(strokeIndex);
    w.U32Le(Bits(point.x));
    w.U32Le(Bits(point.y));
    return out;
}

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
    stroke.colour = colour;
    stroke.eraser = flags & 1;
    stroke.white = flags & 2;
    current_[client] = CurrentStroke{firstKept_ + strokes_.size(), stroke, {x, y}};
    stroke.points.push_back({x, y});
    keptCost_ += Cost(stroke);
    strokes_.push_back(std::move(stroke));
    DropOldest();
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(WhiteboardMsg::NewStroke));
    w.U32Le(widthBits);
    w.U32Le(colour);
    w.U32Le(flags & 1);
    w.U32Le(Bits(x));
    w.U32Le(Bits(y));
    return out;
}

std::optional<AddedPoint> Board::AddPoint(int client, float x, float y) {
    const auto it = current_.find(client);
    if (it == current_.end() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    CurrentStroke& current = it->second;
    AddedPoint added;
    added.segment = BoardSegment{current.pen, current.last, {x, y}};
    added.stroke = current.number;
    current.last = {x, y};
    // A stroke dropped from the board is still drawn and forwarded, no longer kept.
    if (current.number >= firstKept_) {
        strokes_[current.number - firstKept_].points.push_back({x, y});
        ++keptCost_;
        DropOldest();
    }
    return added;
}

void Board::DropOldest() {
    while (keptCost_ > kMaxKeptPoints && !strokes_.empty()) {
        keptCost_ -= Cost(strokes_.front());
        strokes_.pop_front();
        ++firstKept_;
    }
}

void Board::Clear() {
    strokes_.clear();
    firstKept_ = 0;
    keptCost_ = 0;
    current_.clear();
}

}  // namespace vantric::projector
