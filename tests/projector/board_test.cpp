// The whiteboard's board and canvas: what phones receive, and what the strokes draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "projector/board/board.h"
#include "projector/board/board_canvas.h"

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
    Bytes pointBytes{1, 0, 0, 0, 0};
    for (uint32_t v : {Bits(0.75f), Bits(0.5f)})
        for (int i = 0; i < 4; ++i) pointBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    EXPECT_EQ(point->second, pointBytes);
    EXPECT_FLOAT_EQ(point->first.from.x, 0.25f);
    EXPECT_FLOAT_EQ(point->first.to.x, 0.75f);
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

// A stroke keeps kMaxStrokePoints points and the board kMaxStrokes strokes; what comes
// beyond is neither kept nor forwarded, until ClearAll makes room again.
TEST(BoardTest, StrokesAndTheirPointsAreBounded) {
    Board board;
    ASSERT_TRUE(board.NewStroke(0, Bits(0.01f), 0xFF000000, 0, 0.5f, 0.5f));
    for (size_t i = 1; i < kMaxStrokePoints; ++i) ASSERT_TRUE(board.AddPoint(0, 0.5f, 0.5f)) << i;
    EXPECT_FALSE(board.AddPoint(0, 0.6f, 0.6f));
    EXPECT_EQ(board.strokes()[0].points.size(), kMaxStrokePoints);

    for (size_t i = 1; i < kMaxStrokes; ++i)
        ASSERT_TRUE(board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.1f, 0.1f)) << i;
    EXPECT_FALSE(board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.2f, 0.2f));
    // The refused stroke is nobody's current one: its points extend no older stroke.
    EXPECT_FALSE(board.AddPoint(1, 0.3f, 0.3f));
    EXPECT_EQ(board.strokes().size(), kMaxStrokes);
    EXPECT_EQ(board.strokes().back().points.size(), 1u);

    board.Clear();
    EXPECT_TRUE(board.NewStroke(1, Bits(0.01f), 0xFF000000, 0, 0.2f, 0.2f));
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
    canvas.DrawSegment(point->first, 0);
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
