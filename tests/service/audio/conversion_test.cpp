// Float to 16-bit conversion, the ADPCM input buffer and the stream format header.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "service/core/audio/audio_format_header.h"
#include "service/core/audio/block_encoder.h"
#include "service/core/audio/sample_conversion.h"

namespace vantric::service {
namespace {

TEST(AudioConversion, FloatSamplesTo16Bits) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {1.5f, 32767},
        {1.0f, 32767},
        {-1.0f, -32767},
        {-1.5f, -32767},
        {0.99999f, 32766},
        {0.0f, 0},
        {-0.0f, 0},
        {0.5f, 16383},
        {-0.5f, -16383},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToPcm16(c.in), c.out) << c.in;
}

// A full 10240-byte packet behind the kept frame must not run past the buffer: the
// conversion stops where the buffer ends.
TEST(AudioConversion, AdpcmInputStopsAtTheBufferBehindTheKeptFrame) {
    const struct {
        int channels;
        size_t blockSamples;
        size_t framesInBuffer;
    } cases[] = {
        {2, 960, 481},    // a 10 ms block
        {2, 5120, 2560},  // a full packet: one frame less than it holds
        {1, 5120, 5120},
        {2, 8000, 2560},
    };
    for (const auto& c : cases) {
        std::vector<float> block(c.blockSamples, 0.25f);
        std::vector<int16_t> pcm(kAudioBufferBytes / 2 + 16, 7);
        const std::span<int16_t> buffer(pcm.data(), kAudioBufferBytes / 2);
        EXPECT_EQ(PlaceBehindKeptFrame(block, c.channels, buffer), c.framesInBuffer);
        EXPECT_EQ(pcm[0], 7);  // the kept frame stays
        for (size_t i = buffer.size(); i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 7) << "written past the buffer";
    }
}

TEST(AudioConversion, FormatHeaderIsNetworkOrder) {
    const AudioFormatHeader header = BuildAudioFormatHeader(2, 48000, 10);
    const AudioFormatHeader expected = {0xFF, 0xFE, 0x00, 0x02, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x05, 0xDC,
                                        0x00, 0x00, 0x08, 0x00, 0x20, 0x00, 0x16, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(header, expected);
    const AudioFormatHeader mono = BuildAudioFormatHeader(1, 48000, 10);
    EXPECT_EQ(mono[3], 1);
    EXPECT_EQ(mono[13], 4);  // block align
}

}  // namespace
}  // namespace vantric::service
