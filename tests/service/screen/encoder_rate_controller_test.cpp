// The encoder's bitrate against links of several speeds: a stream of units at 30 frames a
// second whose size follows the limit (as the helper's encoder does), sent into a queue that
// a link empties at its rate, with the reader's pacing on the buffered amount. A link may
// also have a shallow queue of its own at its narrowest point, which the transport fills at
// once: it lengthens the round trip, and what overflows it is lost and resent after the
// transport stalled for a second, meanwhile the channel's queue grows; the transport then
// sends no faster than the link carries until the channel's queue is empty again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "service/core/screen/encoder_rate_controller.h"
#include "service/core/screen/screen_source.h"

namespace vantric::test {
namespace {

using service::EncoderRateController;
using Clock = EncoderRateController::Clock;

struct LinkCase {
    std::string name;
    double requested;                    // the stream's own bitrate
    std::function<double(double)> link;  // bit/s the link carries at second t
    double seconds;
    int keyFrameFactor = 1;      // every 60th unit is this many times larger
    double bottleneckBytes = 0;  // the link's own queue; 0: none
    // Expected at the end: the encoder's bitrate as a share of the link's, or the stream's
    // own rate when no limit should be in force.
    bool limited;
    double minShareOfLink = 0;
    double maxShareOfLink = 0;
    bool limitEverAsked = true;
    bool queueSettles = true;
};

struct Outcome {
    uint32_t limit = 0;
    double encoderBitrate = 0;
    int limitsAsked = 0;
    uint32_t highestLimit = 0;
    // Units of the last ten seconds that found more than kStandingQueue waiting.
    int queuedLate = 0;
    int unitsLate = 0;
    // Overflows of the link's own queue once the first kSettling seconds are over.
    int lossesAfterSettling = 0;
};

constexpr double kSettling = 15;
constexpr double kBaseRoundTrip = 0.001;
constexpr double kResendStall = 1.0;

Outcome RunOverLink(const LinkCase& c) {
    EncoderRateController controller;
    Outcome out;
    const auto start = Clock::now();
    const double frame = 1.0 / 30;
    double t = 0;
    double queued = 0;  // bytes in the channel
    double inLink = 0;  // bytes in the link's own queue
    double stalledUntil = 0;
    bool recovering = false;
    const auto advance = [&](double dt) {
        if (c.bottleneckBytes == 0) {
            queued = std::max(0.0, queued - c.link(t) / 8 * dt);
        } else {
            if (t >= stalledUntil) {
                const double moved = recovering ? std::min(queued, c.link(t) / 8 * dt) : queued;
                inLink += moved;
                queued -= moved;
                recovering = recovering && queued > 0;
                if (inLink > c.bottleneckBytes) {
                    queued = inLink - c.bottleneckBytes;  // lost, sent again after the stall
                    inLink = c.bottleneckBytes;
                    stalledUntil = t + kResendStall;
                    recovering = true;
                    if (t > kSettling) ++out.lossesAfterSettling;
                }
            }
            inLink = std::max(0.0, inLink - c.link(t) / 8 * dt);
        }
        t += dt;
    };
    const auto roundTrip = [&] {
        if (c.bottleneckBytes == 0) return std::chrono::microseconds(0);
        return std::chrono::microseconds(static_cast<int64_t>((kBaseRoundTrip + inLink * 8 / c.link(t)) * 1e6));
    };
    for (int unit = 0; t < c.seconds; ++unit) {
        const double frameStart = t;
        const auto now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
        if (auto limit = controller.UnitReady(now, static_cast<uint64_t>(queued), roundTrip())) {
            ++out.limitsAsked;
            out.highestLimit = std::max(out.highestLimit, *limit);
            const double bitrate = *limit == 0 ? c.requested : std::min<double>(*limit, c.requested);
            controller.Applied(*limit, static_cast<uint32_t>(bitrate));
            out.encoderBitrate = bitrate;
        }
        const double encoder = out.encoderBitrate == 0 ? c.requested : out.encoderBitrate;
        if (t > c.seconds - 10) {
            ++out.unitsLate;
            if (queued > EncoderRateController::kStandingQueue) ++out.queuedLate;
        }
        // The reader's pacing, which gives up after kMaxPaceWaitMs.
        const double waitUntil = t + service::kMaxPaceWaitMs / 1000.0;
        while (queued > service::kMaxBufferedVideo && t < waitUntil) advance(0.002);
        const double bytes = encoder / 8 / 30 * (unit % 60 == 0 ? c.keyFrameFactor : 1);
        queued += bytes;
        controller.UnitSent(static_cast<uint64_t>(bytes));
        advance(std::max(0.0, frameStart + frame - t));
    }
    out.limit = controller.limit();
    if (out.encoderBitrate == 0) out.encoderBitrate = c.requested;
    return out;
}

std::function<double(double)> Constant(double bitsPerSecond) {
    return [bitsPerSecond](double) { return bitsPerSecond; };
}

class EncoderRateControllerTable : public testing::TestWithParam<LinkCase> {};

TEST_P(EncoderRateControllerTable, TheEncodersBitrateFollowsTheLink) {
    const LinkCase& c = GetParam();
    const Outcome out = RunOverLink(c);
    const double link = c.link(c.seconds);
    EXPECT_EQ(out.limitsAsked > 0, c.limitEverAsked) << out.limitsAsked << " limits asked";
    EXPECT_LE(out.encoderBitrate, c.requested) << "never above the stream's own rate";
    if (c.limited) {
        EXPECT_NE(out.limit, 0u);
        EXPECT_GE(out.encoderBitrate, c.minShareOfLink * link);
        EXPECT_LE(out.encoderBitrate, c.maxShareOfLink * link);
    } else {
        EXPECT_EQ(out.limit, 0u);
        EXPECT_EQ(out.encoderBitrate, c.requested);
    }
    EXPECT_EQ(out.lossesAfterSettling, 0) << "the link's own queue overflowed";
    // Once settled, a unit rarely finds the previous ones still waiting.
    if (c.queueSettles) {
        EXPECT_LE(out.queuedLate, out.unitsLate / 4) << out.queuedLate << " of " << out.unitsLate;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, EncoderRateControllerTable,
    testing::Values(LinkCase{.name = "FastLink",
                             .requested = 11e6,
                             .link = Constant(100e6),
                             .seconds = 20,
                             .limited = false,
                             .limitEverAsked = false},
                    LinkCase{.name = "KeyFramesOnAFastLink",
                             .requested = 11e6,
                             .link = Constant(20e6),
                             .seconds = 20,
                             .keyFrameFactor = 8,
                             .limited = false,
                             .limitEverAsked = false},
                    LinkCase{.name = "StreamBelowTheLink",
                             .requested = 2e6,
                             .link = Constant(5e6),
                             .seconds = 20,
                             .limited = false,
                             .limitEverAsked = false},
                    // Long enough for probes above the link, which are taken back.
                    LinkCase{.name = "FiveMegabitLink",
                             .requested = 11e6,
                             .link = Constant(5e6),
                             .seconds = 120,
                             .limited = true,
                             .minShareOfLink = 0.6,
                             .maxShareOfLink = 1.0},
                    // A fast link falls to 5 Mbit/s behind a router's shallow queue (50 ms): probes above
                    // the link are taken back as the round trip grows, before that queue overflows.
                    LinkCase{.name = "ShallowQueueBeforeAFiveMegabitLink",
                             .requested = 11e6,
                             .link = [](double t) { return t < 5 ? 100e6 : 5e6; },
                             .seconds = 120,
                             .bottleneckBytes = 5e6 / 8 * 0.05 + 64e3,
                             .limited = true,
                             .minShareOfLink = 0.6,
                             .maxShareOfLink = 1.05},  // a probe may be under way
                    LinkCase{.name = "LinkSlowsDown",
                             .requested = 11e6,
                             .link = [](double t) { return t < 20 ? 8e6 : 3e6; },
                             .seconds = 80,
                             .limited = true,
                             .minShareOfLink = 0.6,
                             .maxShareOfLink = 1.0},
                    LinkCase{.name = "OneMegabitLink",
                             .requested = 11e6,
                             .link = Constant(1e6),
                             .seconds = 30,
                             .limited = true,
                             .minShareOfLink = 0.5,
                             .maxShareOfLink = 1.0},
                    // Below what the encoder can go to: the limit stays at its floor and the queue stands.
                    LinkCase{.name = "LinkBelowTheFloor",
                             .requested = 11e6,
                             .link = Constant(300e3),
                             .seconds = 30,
                             .limited = true,
                             .minShareOfLink = 500e3 / 300e3,
                             .maxShareOfLink = 500e3 / 300e3,
                             .queueSettles = false},
                    // A fast link falls to 5 Mbit/s and the transport sends nothing for 2.5 s meanwhile, as
                    // it does when it waits to resend lost packets: the stall is not taken for the link.
                    LinkCase{.name = "LinkStallsWhenItSlowsDown",
                             .requested = 11e6,
                             .link = [](double t) { return t < 5     ? 100e6
                                                           : t < 7.5 ? 0
                                                                     : 5e6; },
                             .seconds = 20,
                             .limited = true,
                             .minShareOfLink = 0.6,
                             .maxShareOfLink = 1.0},
                    // The link recovers after 15 s: probes raise the limit until it is lifted at the stream's rate.
                    LinkCase{.name = "LinkRecovers",
                             .requested = 11e6,
                             .link = [](double t) { return t < 15 ? 5e6 : 100e6; },
                             .seconds = 240,
                             .limited = false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(EncoderRateController, AHelperThatEncodesNothingIsNotAskedAgain) {
    EncoderRateController controller;
    auto now = Clock::now();
    controller.UnitReady(now, 100000, std::chrono::microseconds(0));
    controller.UnitSent(10000);
    now += std::chrono::milliseconds(600);
    const auto limit = controller.UnitReady(now, 100000, std::chrono::microseconds(0));
    ASSERT_TRUE(limit);
    EXPECT_EQ(*limit, EncoderRateController::kMinBitrate);
    controller.Applied(*limit, 0);
    for (int i = 0; i < 10; ++i) {
        now += std::chrono::milliseconds(600);
        EXPECT_FALSE(controller.UnitReady(now, 100000, std::chrono::microseconds(0)));
    }
}

}  // namespace
}  // namespace vantric::test
