// The shared whiteboard: the strokes every phone drew, the background colour, and each
// phone's current stroke. Each phone message is applied here and turned into the bytes the
// other phones receive. Coordinates and widths are fractions of the screen; values that are
// not finite are dropped.
//
// Every stroke and point is drawn and forwarded; what the board keeps (for phones that join
// and for full redraws) is bounded: at most kMaxKeptPoints points, each stroke counting
// kStrokeCost more. Beyond that the oldest strokes are dropped from it. Strokes are numbered
// from the last ClearAll on, dropped ones included, so the numbers the phones already know
// stay valid; a phone that joins numbers the strokes of its snapshot from 0, and its
// numbers are the board's less the first stroke of its snapshot (firstKept()).
//
// Threads: not locked itself; the whiteboard server holds its lock around every call.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace vantric::projector {

enum class WhiteboardMsg : uint8_t { NewStroke = 0, AddPoint = 1, Exit = 2, ClearAll = 3, Background = 4 };

// Hours of one finger's drawing at 60 touches a second: about 8 MB of points, which every
// phone that joins receives and every full redraw draws.
inline constexpr size_t kMaxKeptPoints = 1'000'000;
// A stroke's header and bookkeeping, counted in points.
inline constexpr size_t kStrokeCost = 8;
// The largest snapshot: its count, then 16 bytes per stroke and 8 per point.
inline constexpr size_t kMaxSnapshotBytes = 4 + 8 * kMaxKeptPoints;

struct BoardPoint {
    float x = 0;
    float y = 0;
};

struct Stroke {
    float width = 0;      // fraction of the screen width
    uint32_t colour = 0;  // ARGB
    bool eraser = false;
    bool white = false;  // an eraser that clears to transparent
    std::vector<BoardPoint> points;
};

// A line to draw: from the stroke's last point to its new one.
struct BoardSegment {
    Stroke pen;  // width, colour and flags (no points)
    BoardPoint from;
    BoardPoint to;
};

// A point added to a phone's current stroke.
struct AddedPoint {
    BoardSegment segment;
    uint64_t stroke = 0;  // the stroke's number since the last ClearAll
};

// What the other phones receive for a point (13 bytes: 01, u32 BE stroke index, x, y
// little-endian); `strokeIndex` is the stroke's number as the receiving phone knows it.
std::vector<uint8_t> PointMessage(uint32_t strokeIndex, BoardPoint point);

class Board {
public:
    // Snapshot for a phone that connects: u32 BE stroke count; per stroke the width (4 bytes
    // little-endian), u32 BE colour, u32 BE eraser flag, u32 BE point count, the points as
    // little-endian float pairs. At most kMaxSnapshotBytes.
    std::vector<uint8_t> Snapshot() const;

    // A new stroke with its first point becomes the client's current stroke; the bytes for
    // the other phones (21: 00, width, colour, eraser, x, y, each little-endian).
    std::optional<std::vector<uint8_t>> NewStroke(int client, uint32_t widthBits, uint32_t colour, uint32_t flags,
                                                  float x, float y);
    // Extends the client's current stroke (none: ignored); the segment to draw and the
    // stroke's number for the others (PointMessage).
    std::optional<AddedPoint> AddPoint(int client, float x, float y);
    // Empties the board; no phone has a current stroke afterwards, and numbering starts anew.
    void Clear();
    void SetBackground(uint32_t colour) { background_ = colour; }
    void RemoveClient(int client) { current_.erase(client); }

    // The strokes kept, oldest first; the first one's number is firstKept().
    const std::deque<Stroke>& strokes() const { return strokes_; }
    uint64_t firstKept() const { return firstKept_; }
    uint32_t background() const { return background_; }

private:
    struct CurrentStroke {
        uint64_t number = 0;
        Stroke pen;  // no points
        BoardPoint last;
    };

    // Drops the oldest strokes until what is kept is within its bound.
    void DropOldest();

    std::deque<Stroke> strokes_;
    uint64_t firstKept_ = 0;
    size_t keptCost_ = 0;
    uint32_t background_ = 0;
    std::map<int, CurrentStroke> current_;
};

}  // namespace vantric::projector
