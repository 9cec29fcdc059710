#include "platform/x11/key_tables.h"

#include <gtest/gtest.h>

namespace vantric::platform::x11 {
namespace {

struct ScanCase {
    uint16_t scanCode;
    bool extended;
    uint16_t eventCode;
};

TEST(KeyTables, ScanCodesGiveTheirEventCodes) {
    const ScanCase cases[] = {
        {0x01, false, 1},      // Escape
        {0x1E, false, 30},     // A
        {0x2A, false, 42},     // left Shift
        {0x36, false, 54},     // right Shift
        {0x1D, false, 29},     // left Ctrl
        {0xE01D, false, 97},   // right Ctrl: the prefix alone makes it extended
        {0x1D, true, 97},      // ... as does the flag
        {0xE038, false, 100},  // right Alt
        {0x5B, true, 125},     // left GUI
        {0xE05C, true, 126},   // right GUI
        {0x48, false, 72},     // keypad 8 / Up
        {0xE048, true, 103},   // Up
        {0xE037, true, 99},    // Print Screen
        {0xE046, true, 119},   // Pause
        {0x57, false, 87},     // F11
        {0x58, false, 88},     // F12
        {0x56, false, 86},     // the key left of Z on ISO keyboards
        {0xE022, true, 164},   // play/pause
        {0xE030, true, 115},   // volume up
        {0x64, false, 183},    // F13
        {0x00, false, 0},      // nothing
        {0x55, false, 0},      // unassigned
        {0xE0FF, true, 0},     // unknown extended code
        {0xE11D, false, 0},    // a prefix that is not E0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanCodeToEventCode(c.scanCode, c.extended), c.eventCode)
            << std::hex << "scan 0x" << c.scanCode << " extended " << c.extended;
    }
}

TEST(KeyTables, VirtualKeysGiveUsLayoutScanCodes) {
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x41, 0x1E},    // A
        {0x5A, 0x2C},    // Z
        {0x30, 0x0B},    // 0
        {0x31, 0x02},    // 1
        {0x10, 0x2A},    // Shift
        {0x0D, 0x1C},    // Return
        {0x26, 0xE048},  // Up
        {0xAD, 0xE020},  // volume mute
        {0xAE, 0xE02E},  // volume down
        {0xAF, 0xE030},  // volume up
        {0xB3, 0xE022},  // play/pause
        {0xC0, 0x29},    // ` ~
        {0xDE, 0x28},    // ' "
        {0x07, 0},       // undefined
        {0x1FF, 0},      // out of range
    };
    for (const auto& [vk, scan] : cases) EXPECT_EQ(VirtualKeyToScanCode(vk), scan) << std::hex << "vk 0x" << vk;
}

}  // namespace
}  // namespace vantric::platform::x11
