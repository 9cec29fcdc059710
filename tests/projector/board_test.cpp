// The whiteboard's board, painter and canvas: what phones receive, what waits for the GUI
// thread, and what the strokes draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "projector/board/board.h"
#include "projector/board/board_canvas.h"
#include "projector/board/board_painter.h"

namespace {

using namespace vantric::projector;
using Bytes = std::vector<uint8_t>;

uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(BoardTest, NewStrokeAndPointAreForwardedInTheirLayouts) {
    Board board;
    const auto stroke = board.NewStroke(0, Bits(0.01f), 0xFF112233, 1, 0.25f, 0.5f);
    ASSERT_TRUE(stroke);
    Bytes expected{0};
    for (uint32_t v : {Bits(0.01f), 0xFF112233u, 1u, Bits(0.25f), Bits(0.5f)})
        for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
    EXPECT_EQ(*stroke, expected);

    const auto point = board.AddPoint(0, 0.75f, 0.5f);
    ASSERT_TRUE(point);
    Bytes pointBytes{1, 0, 0, 1, 2};
    for (uint32_t v : {Bits(0.75f), Bits(0.5f)})
        for (int i = 0; i < 4; ++i) pointBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    EXPECT_EQ(point->stroke, 0u);
    EXPECT_EQ(PointMessage(0x102, point->segment.to), pointBytes);
    EXPECT_FLOAT_EQ(point->segment.from.x, 0.25f);
    EXPECT_FLOAT_EQ(point->segment.to.x, 0.75f);
}

TEST(BoardTest, SnapshotOfTwoStrokes) {
    Board board;
    board.NewStroke(0, Bits(0.01f), 0xFF0000FF, 0, 0.1f, 0.1f);
    board.AddPoint(0, 0.2f, 0.2f);
    board.NewStroke(1, Bits(0.02f), 0xFFFF0000, 3, 0.3f, 0.3f);
    const Bytes snapshot = board.Snapshot();
    ASSERT_GE(snapshot.size(), 4u);
    EXPECT_EQ(Bytes(snapshot.begin(), snapshot.begin() + 4), (Bytes{0, 0, 0, 2}));
    // count, then per stroke 16 bytes and 8 per point.
    EXPECT_EQ(snapshot.size(), 4u + (16 + 2 * 8) + (16 + 8));
    // The second stroke's eraser flag is 1 (big-endian), its white flag is not sent.
    const size_t second = 4 + 16 + 16;
    EXPECT_EQ(Bytes(snapshot.begin() + second + 8, snapshot.begin() + second + 12), (Bytes{0, 0, 0, 1}));
}

TEST(BoardTest, PointsWithoutACurrentStrokeAreIgnored) {
    Board board;
    EXPECT_FALSE(board.AddPoint(0, 0.5f, 0.5f)) << "before any stroke";
    board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, 0.1f, 0.1f);
    board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.2f, 0.2f);
    board.Clear();
    // ClearAll from one phone leaves no phone with a stroke to extend.
    EXPECT_FALSE(board.AddPoint(0, 0.5f, 0.5f));
    EXPECT_FALSE(board.AddPoint(1, 0.5f, 0.5f));
    EXPECT_TRUE(board.strokes().empty());
    // Nor may an old stroke index reach a stroke another phone starts afterwards.
    board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.2f, 0.2f);
    EXPECT_FALSE(board.AddPoint(0, 0.5f, 0.5f));
    EXPECT_EQ(board.strokes()[0].points.size(), 1u);
    EXPECT_FALSE(board.NewStroke(0, Bits(NAN), 0xFF000000, 0, 0.1f, 0.1f));
    EXPECT_FALSE(board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, INFINITY, 0.1f));
}

// What is drawn and forwarded has no bound; what the board keeps for phones that join does.
// Strokes keep their numbers when older ones are dropped.
TEST(BoardTest, EveryStrokeAndPointIsDrawnAndForwardedAndTheSnapshotStaysBounded) {
    struct Row {
        const char* what;
        size_t strokes;
        size_t pointsPerStroke;
    };
    const Row rows[] = {
        {"2001 points in one stroke", 1, 2001},
        {"1001 strokes", 1001, 2},
        {"strokes past what is kept", 600, 2001},
        {"one stroke past what is kept", 1, kMaxKeptPoints + 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Board board;
        size_t forwarded = 0;
        for (size_t s = 0; s < row.strokes; ++s) {
            const float y = static_cast<float>(s % 100) / 100;
            ASSERT_TRUE(board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, 0.0f, y)) << "stroke " << s + 1;
            ++forwarded;
            for (size_t p = 1; p < row.pointsPerStroke; ++p) {
                const auto added = board.AddPoint(0, static_cast<float>(p % 1000) / 1000, y);
                ASSERT_TRUE(added) << "stroke " << s + 1 << ", point " << p + 1;
                ASSERT_EQ(added->stroke, s);
                ++forwarded;
            }
        }
        EXPECT_EQ(forwarded, row.strokes * row.pointsPerStroke);
        const Bytes snapshot = board.Snapshot();
        EXPECT_LE(snapshot.size(), kMaxSnapshotBytes);
        const size_t kept = board.strokes().size();
        EXPECT_EQ(board.firstKept() + kept, row.strokes);
        // The snapshot counts the strokes kept, the newest last and whole.
        ASSERT_GE(snapshot.size(), 4u);
        EXPECT_EQ(Bytes(snapshot.begin(), snapshot.begin() + 4),
                  (Bytes{0, 0, static_cast<uint8_t>(kept >> 8), static_cast<uint8_t>(kept)}));
        if (row.strokes * (row.pointsPerStroke + kStrokeCost) <= kMaxKeptPoints) {
            EXPECT_EQ(board.firstKept(), 0u) << "nothing dropped within the bound";
            EXPECT_EQ(board.strokes().back().points.size(), row.pointsPerStroke);
        }
    }
}

// A stroke that is dropped while a phone still draws it is drawn and forwarded under its
// number; ClearAll numbers from 0 again.
TEST(BoardTest, ADroppedStrokeIsStillDrawnAndClearAllNumbersAnew) {
    Board board;
    ASSERT_TRUE(board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, 0.1f, 0.1f));
    ASSERT_TRUE(board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.2f, 0.2f));
    while (board.firstKept() == 0) ASSERT_TRUE(board.AddPoint(1, 0.3f, 0.3f));
    EXPECT_EQ(board.firstKept(), 1u) << "only the older stroke is dropped";
    ASSERT_EQ(board.strokes().size(), 1u);
    EXPECT_EQ(board.strokes().front().points.size(), kMaxKeptPoints - 2 * kStrokeCost);
    const auto added = board.AddPoint(0, 0.5f, 0.5f);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->stroke, 0u);
    EXPECT_FLOAT_EQ(added->segment.from.x, 0.1f);
    EXPECT_FLOAT_EQ(added->segment.to.x, 0.5f);
    board.Clear();
    EXPECT_EQ(board.firstKept(), 0u);
    EXPECT_TRUE(board.strokes().empty());
    EXPECT_FALSE(board.AddPoint(1, 0.5f, 0.5f));
    ASSERT_TRUE(board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.2f, 0.2f));
    EXPECT_EQ(board.AddPoint(1, 0.4f, 0.4f)->stroke, 0u);
}

// Whatever the phones send, at most one drawing call waits for the GUI thread, and what it
// carries is bounded: a redraw replaces the segments before it and drops those after it
// until the GUI thread takes it; a batch past its bound becomes a redraw.
TEST(BoardPainterTest, AtMostOneCallWaitsAndItsWorkIsBounded) {
    size_t posted = 0;
    BoardPainter painter([&posted] { ++posted; });
    Board board;
    ASSERT_TRUE(board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, 0.1f, 0.1f));
    BoardSegment segment;
    while (board.firstKept() == 0) {
        const auto added = board.AddPoint(0, 0.2f, 0.2f);
        ASSERT_TRUE(added);
        segment = added->segment;
    }
    ASSERT_TRUE(board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, 0.1f, 0.1f));
    for (int i = 0; i < 100; ++i) painter.AddSegment(segment, 0);
    for (int i = 0; i < 1000; ++i) {
        painter.Redraw();
        painter.AddSegment(segment, 0);
    }
    EXPECT_EQ(posted, 1u);
    BoardPainter::Work work = painter.Take(board);
    EXPECT_TRUE(work.redraw);
    EXPECT_EQ(work.strokes.size(), board.strokes().size());
    EXPECT_TRUE(work.segments.empty());

    for (size_t i = 0; i < kMaxBatchedSegments + 10; ++i) painter.AddSegment(segment, 0);
    EXPECT_EQ(posted, 2u);
    work = painter.Take(board);
    EXPECT_TRUE(work.redraw) << "a batch past its bound";
    EXPECT_TRUE(work.segments.empty());

    for (int i = 0; i < 3; ++i) painter.AddSegment(segment, 0xFF101010);
    EXPECT_EQ(posted, 3u);
    work = painter.Take(board);
    EXPECT_FALSE(work.redraw);
    EXPECT_TRUE(work.strokes.empty());
    ASSERT_EQ(work.segments.size(), 3u);
    EXPECT_EQ(work.segments[0].background, 0xFF101010u);
}

// Rows of the column x whose alpha is set.
int CoveredRows(const QImage& image, int x) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) rows += qAlpha(image.pixel(x, y)) > 127 ? 1 : 0;
    return rows;
}

TEST(BoardCanvasTest, PenWidthIsAFractionOfTheScreenWidth) {
    BoardCanvas canvas(1920, 200);
    Board board;
    board.NewStroke(0, Bits(0.005f), 0xFF00FF00, 0, 0.1f, 0.5f);
    const auto point = board.AddPoint(0, 0.9f, 0.5f);
    ASSERT_TRUE(point);
    canvas.DrawSegments({{point->segment, 0}});
    // 0.005 x 1920 = 9.6 pixels across.
    const int rows = CoveredRows(canvas.image(), 960);
    EXPECT_GE(rows, 9);
    EXPECT_LE(rows, 11);
    EXPECT_EQ(qGreen(canvas.image().pixel(960, 100)), 255);
}

TEST(BoardCanvasTest, WhiteEraserClearsToTransparentOverTheBackground) {
    BoardCanvas canvas(400, 200);
    Board board;
    board.SetBackground(0xFF202020);
    board.NewStroke(0, Bits(0.05f), 0xFFFF0000, 0, 0.1f, 0.5f);
    board.AddPoint(0, 0.9f, 0.5f);
    board.NewStroke(0, Bits(0.05f), 0, 3, 0.5f, 0.1f);
    board.AddPoint(0, 0.5f, 0.9f);
    canvas.Redraw(board.strokes(), board.background());
    EXPECT_EQ(qAlpha(canvas.image().pixel(200, 30)), 0) << "under the eraser";
    EXPECT_EQ(qAlpha(canvas.image().pixel(50, 30)), 255) << "the background elsewhere";
    EXPECT_EQ(canvas.image().pixel(100, 100), 0xFFFF0000u) << "the red stroke";
}

}  // namespace
