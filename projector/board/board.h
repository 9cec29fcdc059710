// The shared whiteboard: the strokes every phone drew, the background colour, and each
// phone's current stroke. Each phone message is applied here and turned into the bytes the
// other phones receive. Coordinates and widths are fractions of the screen; values that are
// not finite are dropped.
//
// The board is bounded: a stroke keeps at most kMaxStrokePoints points and the board at most
// kMaxStrokes strokes; what comes beyond is ignored until ClearAll.
//
// Threads: not locked itself; the whiteboard server holds its lock around every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vantric::projector {

enum class WhiteboardMsg : uint8_t { NewStroke = 0, AddPoint = 1, Exit = 2, ClearAll = 3, Background = 4 };

// A finger's stroke of half a minute at 60 touches a second; a board of many drawings. At
// most 16 MB of points, which every phone that joins receives.
inline constexpr size_t kMaxStrokePoints = 2000;
inline constexpr size_t kMaxStrokes = 1000;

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

class Board {
public:
    // Snapshot for a phone that connects: u32 BE stroke count; per stroke the width (4 bytes
    // little-endian), u32 BE colour, u32 BE eraser flag, u32 BE point count, the points as
    // little-endian float pairs.
    std::vector<uint8_t> Snapshot() const;

    // A new stroke with its first point becomes the client's current stroke; the bytes for
    // the other phones (21: 00, width, colour, eraser, x, y, each little-endian). On a full
    // board the client has no current stroke.
    std::optional<std::vector<uint8_t>> NewStroke(int client, uint32_t widthBits, uint32_t colour, uint32_t flags,
                                                  float x, float y);
    // Appends to the client's current stroke (none, or full: ignored); the segment to draw and the
    // bytes for the others (13: 01, u32 BE stroke index, x, y little-endian).
    std::optional<std::pair<BoardSegment, std::vector<uint8_t>>> AddPoint(int client, float x, float y);
    // Empties the board; no phone has a current stroke afterwards.
    void Clear();
    void SetBackground(uint32_t colour) { background_ = colour; }
    void RemoveClient(int client) { current_.erase(client); }

    const std::vector<Stroke>& strokes() const { return strokes_; }
    uint32_t background() const { return background_; }

private:
    std::vector<Stroke> strokes_;
    uint32_t background_ = 0;
    std::map<int, size_t> current_;  // client -> stroke index
};

}  // namespace vantric::projector
