// Turning I420 pictures clockwise: every luma sample and every U/V pair lands where the
// turn puts it, for pictures wider than high.
#include <gtest/gtest.h>

#include <vector>

#include "projector/player/picture_rotation.h"

namespace {

using vantric::I420Picture;
using vantric::projector::RotateI420;

// A 4 x 2 picture: luma samples 1..8 row by row, U/V pairs (10, 11) and (20, 21).
I420Picture Numbered() {
    I420Picture p;
    p.Resize(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) p.writableLuma()[y * p.lumaPitch() + x] = static_cast<uint8_t>(1 + y * 4 + x);
    p.writableU()[0] = 10;
    p.writableV()[0] = 11;
    p.writableU()[1] = 20;
    p.writableV()[1] = 21;
    return p;
}

std::vector<uint8_t> Luma(const I420Picture& p) {
    std::vector<uint8_t> out;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) out.push_back(p.luma()[y * p.lumaPitch() + x]);
    return out;
}

// The U/V pairs row by row.
std::vector<uint8_t> Chroma(const I420Picture& p) {
    std::vector<uint8_t> out;
    for (int y = 0; y < p.chromaHeight(); ++y)
        for (int x = 0; x < p.chromaWidth(); ++x) {
            out.push_back(p.u()[y * p.chromaPitch() + x]);
            out.push_back(p.v()[y * p.chromaPitch() + x]);
        }
    return out;
}

TEST(PictureRotation, EverySampleLandsWhereTheTurnPutsIt) {
    struct Case {
        int degrees;
        int width, height;
        std::vector<uint8_t> luma;
        std::vector<uint8_t> chroma;
    };
    const Case cases[] = {
        {90, 2, 4, {5, 1, 6, 2, 7, 3, 8, 4}, {10, 11, 20, 21}},
        {180, 4, 2, {8, 7, 6, 5, 4, 3, 2, 1}, {20, 21, 10, 11}},
        {270, 2, 4, {4, 8, 3, 7, 2, 6, 1, 5}, {20, 21, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        I420Picture turned;
        RotateI420(Numbered(), c.degrees, turned);
        EXPECT_EQ(turned.width, c.width);
        EXPECT_EQ(turned.height, c.height);
        EXPECT_EQ(Luma(turned), c.luma);
        EXPECT_EQ(Chroma(turned), c.chroma);
    }
}

}  // namespace
