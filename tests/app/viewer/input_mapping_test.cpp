// The viewer's input messages: wheel notches, the key table and the message bytes.
#include "app/viewer/input_mapping.h"

#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>

namespace vantric::viewer {
namespace {

using Bytes = std::vector<uint8_t>;

// Fractional notches round away from zero up to one notch (0.25 gives 1, -0.1 gives -1), larger
// values drop their fraction (2.9 gives 2, -2.5 gives -2), and the result is clamped to int8_t:
// -20000/120 is about -166.7 and gives -128, 300 gives 127.
TEST(InputMappingTest, WheelNotches) {
    const std::pair<float, int8_t> cases[] = {
        {1.0f, 1},     {0.25f, 1}, {2.0f, 2}, {-1.0f, -1}, {-0.1f, -1}, {2.9f, 2}, {-20000.0f / 120, -128},
        {300.0f, 127}, {-2.5f, -2}};
    for (const auto& [notches, expected] : cases) {
        SCOPED_TRACE(notches);
        EXPECT_EQ(WheelNotches(notches), expected);
    }
}

TEST(InputMappingTest, KeysCarryTheirSetOneCodeAndExtendedFlag) {
    struct Case {
        SDL_Scancode key;
        bool down;
        Bytes expected;
    };
    // Each expected message is the two-byte header 0x00 0x0D, the set-one code, then a byte that
    // differs with the press and the extended flag: LCTRL and RCTRL share 0x1D and differ only
    // there (0x02 against 0x03).
    const Case cases[] = {
        {SDL_SCANCODE_LCTRL, true, {0x00, 0x0D, 0x1D, 0x02}},
        {SDL_SCANCODE_RCTRL, true, {0x00, 0x0D, 0x1D, 0x03}},
        {SDL_SCANCODE_LEFT, false, {0x00, 0x0D, 0x4B, 0x01}},
        {SDL_SCANCODE_A, true, {0x00, 0x0D, 0x1E, 0x02}},
        {SDL_SCANCODE_F4, false, {0x00, 0x0D, 0x3E, 0x00}},
        {SDL_SCANCODE_KP_ENTER, true, {0x00, 0x0D, 0x1C, 0x03}},
        {SDL_SCANCODE_PAUSE, true, {0x00, 0x0D, 0x46, 0x03}},
        {SDL_SCANCODE_F13, true, {0x00, 0x0D, 0x64, 0x02}},
        {SDL_SCANCODE_F23, false, {0x00, 0x0D, 0x6E, 0x00}},
        {SDL_SCANCODE_F24, true, {0x00, 0x0D, 0x76, 0x02}},
        {SDL_SCANCODE_AUDIOPLAY, true, {0x00, 0x0D, 0x22, 0x03}},
        {SDL_SCANCODE_AUDIONEXT, true, {0x00, 0x0D, 0x19, 0x03}},
        {SDL_SCANCODE_AUDIOPREV, true, {0x00, 0x0D, 0x10, 0x03}},
        {SDL_SCANCODE_AUDIOSTOP, true, {0x00, 0x0D, 0x24, 0x03}},
        {SDL_SCANCODE_MUTE, true, {0x00, 0x0D, 0x20, 0x03}},
        {SDL_SCANCODE_VOLUMEUP, false, {0x00, 0x0D, 0x30, 0x01}},
        {SDL_SCANCODE_VOLUMEDOWN, true, {0x00, 0x0D, 0x2E, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        const std::optional<ScanCode> code = ScanCodeOf(c.key);
        ASSERT_TRUE(code);
        EXPECT_EQ(BuildKey(*code, c.down), c.expected);
    }
    // A key without a set-one code maps to nullopt, so no message is built for it.
    EXPECT_FALSE(ScanCodeOf(SDL_SCANCODE_AGAIN));
}

TEST(InputMappingTest, MouseMessages) {
    // The button mask goes in the third byte (left 1, right|middle 6) and the wheel in the last,
    // -128 written as 0x80.
    EXPECT_EQ(BuildMouseReport(kLeftButton, 0, 0, 0), (Bytes{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(BuildMouseReport(0, 0, 0, 0), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuildMouseReport(kRightButton | kMiddleButton, 0, 0, -128), (Bytes{0, 0, 6, 0, 0, 0x80}));
    // Both coordinates are written big-endian: 32767 as 0x7F 0xFF and 65535 as 0xFF 0xFF.
    EXPECT_EQ(BuildAbsoluteMove(32767, 65535), (Bytes{0, 0x0C, 0, 0, 0x7F, 0xFF, 0, 0, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace vantric::viewer
