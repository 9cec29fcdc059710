/*
 * Gathers drawing work for the GUI thread under lock_ and posts at most one call until Take runs.
 * Segments wait unless a redraw is pending. A redraw discards them, and Take hands both over and
 * lets the next work post again.
 */
#include "projector/board/board_painter.h"

namespace vantric::projector {

void BoardPainter::AddSegment(const BoardSegment& segment, uint32_t background) {
    std::lock_guard guard(lock_);
    // Once a redraw is pending, the segment is already in the board that redraw will read.
    if (redraw_) return;
    // At kMaxBatchedSegments the batch is dropped for a full redraw, so the batch stays bounded.
    if (segments_.size() >= kMaxBatchedSegments) {
        segments_.clear();
        redraw_ = true;
    } else {
        segments_.push_back({segment, background});
    }
    PostLocked();
}

void BoardPainter::Redraw() {
    std::lock_guard guard(lock_);
    segments_.clear();
    redraw_ = true;
    PostLocked();
}

BoardPainter::Work BoardPainter::Take(const Board& board) {
    Work work;
    std::lock_guard guard(lock_);
    posted_ = false;
    work.redraw = redraw_;
    redraw_ = false;
    if (work.redraw) {
        work.strokes = board.strokes();
        work.background = board.background();
    }
    work.segments.swap(segments_);
    return work;
}

void BoardPainter::PostLocked() {
    if (posted_) return;
    posted_ = true;
    post_();
}

}  // namespace vantric::projector
