// What the whiteboard's connections ask to be drawn, gathered for the GUI thread so that at
// most one call waits in its queue at any time, whatever the phones send. New segments wait
// in one batch. A full redraw (a new background, ClearAll) replaces the batch, and segments
// that come while it waits are dropped: the redraw reads the board they are already part of.
// A batch that grows past kMaxBatchedSegments becomes a redraw.
//
// Threads: Segment and Redraw run on the connection threads under the board's lock; Take runs
// on the GUI thread under the board's lock too (so a segment is in the board read for a
// redraw or in the next batch, never in both); `lock_` guards the work.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "projector/board/board.h"

namespace vantric::projector {

// A few seconds of every phone's drawing.
inline constexpr size_t kMaxBatchedSegments = 4096;

class BoardPainter {
public:
    struct Segment {
        BoardSegment line;
        uint32_t background = 0;
    };
    // What the GUI thread draws: the whole board when `redraw`, then the segments.
    struct Work {
        bool redraw = false;
        std::deque<Stroke> strokes;
        uint32_t background = 0;
        std::vector<Segment> segments;
    };

    // `post` queues one call on the GUI thread, which then takes the work (Take).
    explicit BoardPainter(std::function<void()> post) : post_(std::move(post)) {}

    void AddSegment(const BoardSegment& segment, uint32_t background);
    void Redraw();
    // The work waiting, with the board when it asks for a redraw; afterwards new work posts again.
    Work Take(const Board& board);

private:
    // Under lock_: posts a call unless one waits.
    void PostLocked();

    const std::function<void()> post_;
    std::mutex lock_;
    bool posted_ = false;
    bool redraw_ = false;
    std::vector<Segment> segments_;
};

}  // namespace vantric::projector
