/*
 * Drives the input synthesizer with raw HID reports and direct calls, and checks the keyboard and
 * mouse records it hands to a sink. Each keyboard report is compared with the previous one, so
 * only changes become presses and releases. Each mouse report gives one record with button edges,
 * movement and wheel. Media keys are pressed at once and released later, after a pause, away from
 * the caller. The last test pins the HID usage to scan code table, including which codes are
 * marked extended.
 */
#include "service/core/input/input_synthesizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "service/core/input/scan_codes.h"

namespace vantric::service {
namespace {

using namespace input;

// Holds only the three keyboard fields a test cares about, so expected key lists can be written as
// short literals.
struct Key {
    uint16_t vk;
    uint16_t scan;
    uint32_t flags;
    bool operator==(const Key&) const = default;
};

// Lets gtest print mismatching key lists in hex, matching how the expected scan codes are written.
std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << std::hex << "{vk 0x" << k.vk << " scan 0x" << k.scan << " flags 0x" << k.flags << "}";
}

// Stores every record the synthesizer emits, in order; tests clear the records between steps to
// see only the output of the latest call.
class Recorder {
public:
    InputRecordSink sink() {
        return [this](const InputRecord& r) { records.push_back(r); };
    }
    // Any non-keyboard record fails the test here, but its keyboard fields are still copied.
    std::vector<Key> keys() const {
        std::vector<Key> out;
        for (const InputRecord& r : records) {
            EXPECT_EQ(r.type, kInputKeyboard);
            out.push_back({r.keyboard.virtualKey, r.keyboard.scanCode, r.keyboard.flags});
        }
        return out;
    }
    std::vector<InputRecord> records;
};

using Report = std::vector<uint8_t>;

// kDown presses and kUp releases a key by scan code; kExt is ORed in for keys marked extended.
constexpr uint32_t kDown = kKeyEventScanCode;
constexpr uint32_t kUp = kKeyEventScanCode | kKeyEventKeyUp;
constexpr uint32_t kExt = kKeyEventExtendedKey;

struct KeyboardCase {
    const char* name;
    std::vector<Report> before;  // reports sent first, not checked
    Report report;
    std::vector<Key> expected;
};

TEST(SynthesizerTest, KeyboardReportDifferences) {
    // Keyboard reports are 8 bytes: modifier bits in byte 0, a reserved byte, then up to six key
    // usages. Modifier 0x22 sets bits 1 and 5, and the right shift (0x36) is expected before the
    // left (0x2A). In "release all", left ctrl, A and usage 82 are released in that order. Right
    // ctrl and right alt carry the E0 prefix in the scan code but not the extended flag, unlike
    // left GUI.
    const KeyboardCase cases[] = {
        {"press A", {}, {0, 0, 4, 0, 0, 0, 0, 0}, {{0, 0x1E, kDown}}},
        {"repeat sends nothing", {{0, 0, 4, 0, 0, 0, 0, 0}}, {0, 0, 4, 0, 0, 0, 0, 0}, {}},
        {"swap releases before press",
         {{0, 0, 4, 0, 0, 0, 0, 0}},
         {0, 0, 5, 0, 0, 0, 0, 0},
         {{0, 0x1E, kUp}, {0, 0x30, kDown}}},
        {"both shifts then A", {}, {0x22, 0, 4, 0, 0, 0, 0, 0}, {{0, 0x36, kDown}, {0, 0x2A, kDown}, {0, 0x1E, kDown}}},
        {"modifier change alone", {{0x02, 0, 4, 0, 0, 0, 0, 0}}, {0x00, 0, 4, 0, 0, 0, 0, 0}, {{0, 0x2A, kUp}}},
        {"right ctrl without extended flag", {}, {0x10, 0, 0, 0, 0, 0, 0, 0}, {{0, 0xE01D, kDown}}},
        {"right alt without extended flag", {}, {0x40, 0, 0, 0, 0, 0, 0, 0}, {{0, 0xE038, kDown}}},
        {"left GUI extended", {}, {0x08, 0, 0, 0, 0, 0, 0, 0}, {{0, 0xE05B, kDown | kExt}}},
        {"print screen and pause",
         {},
         {0, 0, 70, 72, 0, 0, 0, 0},
         {{0, 0xE037, kDown | kExt}, {0, 0xE046, kDown | kExt}}},
        {"unknown usages give scan 0", {}, {0, 0, 50, 100, 0, 0, 0, 0}, {{0, 0, kDown}, {0, 0, kDown}}},
        {"release all",
         {{0x01, 0, 4, 0x52, 0, 0, 0, 0}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {{0, 0x1D, kUp}, {0, 0x1E, kUp}, {0, 0xE048, kUp | kExt}}},
        {"reserved byte ignored", {{0, 0, 4, 0, 0, 0, 0, 0}}, {0, 0x77, 4, 0, 0, 0, 0, 0}, {}},
    };
    // Each case uses a fresh synthesizer; the before reports only set up its remembered state, and
    // clearing the recorder leaves only the difference made by the checked report.
    for (const KeyboardCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        InputSynthesizer synth(recorder.sink());
        for (const Report& r : c.before) synth.SynthesizeInput(ReportKind::Keyboard, r);
        recorder.records.clear();
        synth.SynthesizeInput(ReportKind::Keyboard, c.report);
        EXPECT_EQ(recorder.keys(), c.expected);
    }
}

// Mouse reports here are 4 bytes: button bits, then dx, dy and wheel as signed bytes.
struct MouseStep {
    Report report;
    int32_t dx, dy;
    int32_t mouseData;
    uint32_t flags;
};

TEST(SynthesizerTest, MouseReports) {
    // The wheel scales by 120: 0xFE is -2, giving -240. Button flags appear only on edges, and the
    // move flag only when dx or dy is nonzero, so the unchanged fourth report yields a record with
    // flags 0. In the last step 0xF8 clears the right and middle bits while its set upper bits add
    // no flags, and 0x80 and 0x7F become -128 and 127.
    const std::vector<MouseStep> steps = {
        {{0x01, 0, 0, 0}, 0, 0, 0, kMouseEventLeftDown},
        {{0x01, 5, 0xFB, 0}, 5, -5, 0, kMouseEventMove},  // held twice: one LEFTDOWN
        {{0x00, 0, 0, 0xFE}, 0, 0, -240, kMouseEventLeftUp | kMouseEventWheel},
        {{0x00, 0, 0, 0}, 0, 0, 0, 0},
        {{0x06, 0, 0, 1}, 0, 0, 120, kMouseEventRightDown | kMouseEventMiddleDown | kMouseEventWheel},
        {{0xF8, 0x80, 0x7F, 0}, -128, 127, 0, kMouseEventRightUp | kMouseEventMiddleUp | kMouseEventMove},
    };
    Recorder recorder;
    InputSynthesizer synth(recorder.sink());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        recorder.records.clear();
        synth.SynthesizeInput(ReportKind::Mouse, steps[i].report);
        // Every mouse report, even one with no change, gives exactly one record.
        ASSERT_EQ(recorder.records.size(), 1u);
        const InputRecord& r = recorder.records[0];
        EXPECT_EQ(r.type, kInputMouse);
        EXPECT_EQ(r.mouse.dx, steps[i].dx);
        EXPECT_EQ(r.mouse.dy, steps[i].dy);
        EXPECT_EQ(static_cast<int32_t>(r.mouse.mouseData), steps[i].mouseData);
        EXPECT_EQ(r.mouse.flags, steps[i].flags);
    }
}

// Each report is one byte shorter than the mouse, keyboard and media key reports accepted in the
// other tests, and none of them produces a record.
TEST(SynthesizerTest, ShortReportsAreDropped) {
    Recorder recorder;
    InputSynthesizer synth(recorder.sink());
    synth.SynthesizeInput(ReportKind::Mouse, Report{1, 2, 3});
    synth.SynthesizeInput(ReportKind::Keyboard, Report{0, 0, 4, 0, 0, 0, 0});
    synth.SynthesizeInput(ReportKind::MediaKeys, Report{1});
    EXPECT_TRUE(recorder.records.empty());
}

TEST(SynthesizerTest, MediaKeys) {
    struct Case {
        Report flags;
        std::vector<Key> expected;
    };
    // Only one key is sent per report: with 0x06, volume up wins over the 0xAE that 0x04 gives
    // alone, and with 0x01 the second byte's 0xFF is ignored. Some keys go by virtual key with
    // flags 0 and key-up; others go by E0-prefixed scan code. An all-zero report sends nothing.
    const Case cases[] = {
        {{0x06, 0}, {{0xAF, 0, 0}, {0xAF, 0, kKeyEventKeyUp}}},  // volume up only
        {{0x01, 0xFF}, {{0xAD, 0, 0}, {0xAD, 0, kKeyEventKeyUp}}},
        {{0x04, 0}, {{0xAE, 0, 0}, {0xAE, 0, kKeyEventKeyUp}}},
        {{0x08, 0}, {{0, 0xE022, 9}, {0, 0xE022, 0xB}}},
        {{0x40, 0}, {{0, 0xE019, 9}, {0, 0xE019, 0xB}}},
        {{0x00, 0x80}, {{0, 0xE06A, 9}, {0, 0xE06A, 0xB}}},
        {{0x00, 0x01}, {{0, 0xE06B, 9}, {0, 0xE06B, 0xB}}},
        {{0x00, 0x00}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        Recorder recorder;
        {
            // Its end waits for the release, which comes after the pause.
            InputSynthesizer synth(recorder.sink());
            // Leaving this scope destroys the synthesizer, so the delayed release is recorded
            // before the check below.
            synth.SynthesizeInput(ReportKind::MediaKeys, c.flags);
        }
        EXPECT_EQ(recorder.keys(), c.expected);
    }
}

// The caller of a media key never waits for its release: with every release held in the
// sink, a hundred presses return; the presses beyond the releases that may wait are dropped,
// and each press sent gets its release once the sink lets go.
TEST(SynthesizerTest, MediaKeyReleasesNeverHoldTheCaller) {
    // State shared by the sink, the caller thread and the test body; every access happens under
    // lock.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int presses = 0;
    int releases = 0;
    {
        InputSynthesizer synth([&](const InputRecord& r) {
            std::unique_lock guard(lock);
            // Presses are counted at once. A release blocks the thread calling the sink until the
            // test sets released, so a release delivered on the caller's own thread would stall
            // the loop below.
            if (!(r.keyboard.flags & kKeyEventKeyUp)) {
                ++presses;
                return;
            }
            changed.wait(guard, [&] { return released; });
            ++releases;
        });
        bool pressed = false;
        std::thread caller([&] {
            // A hundred volume presses on one thread; the test passes only if this loop finishes
            // while every release is still blocked.
            for (int i = 0; i < 100; ++i) synth.SynthesizeInput(ReportKind::MediaKeys, Report{0x02, 0});
            std::lock_guard guard(lock);
            pressed = true;
            changed.notify_all();
        });
        {
            std::unique_lock guard(lock);
            // Gives the caller up to ten seconds to finish; a timeout means SynthesizeInput waited
            // on a blocked release.
            EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return pressed; }));
            EXPECT_EQ(releases, 0);
            // Presses beyond the releases that can wait are dropped, so the count lands at the
            // pending limit, with room for one more.
            EXPECT_GE(presses, static_cast<int>(kMaxPendingKeyReleases));
            EXPECT_LE(presses, static_cast<int>(kMaxPendingKeyReleases) + 1);
            // Unblocks every held release; destroying the synthesizer at the end of the scope then
            // waits for all of them.
            released = true;
            changed.notify_all();
        }
        caller.join();
    }
    // Every press that was sent, and only those, got its release.
    EXPECT_EQ(releases, presses);
}

// In the second argument, bit 1 selects press over release and bit 0 adds the extended flag, as
// the four calls and their expected keys show.
TEST(SynthesizerTest, KeyScanCode) {
    Recorder recorder;
    InputSynthesizer synth(recorder.sink());
    synth.SendKeyScanCode(0x1E, 0x02);
    synth.SendKeyScanCode(0x1E, 0x00);
    synth.SendKeyScanCode(0x48, 0x03);
    synth.SendKeyScanCode(0x48, 0x01);
    EXPECT_EQ(recorder.keys(),
              (std::vector<Key>{{0, 0x1E, kDown}, {0, 0x1E, kUp}, {0, 0x48, kDown | kExt}, {0, 0x48, kUp | kExt}}));
}

TEST(SynthesizerTest, AbsolutePointerButtonModes) {
    struct Step {
        uint8_t mode;
        uint16_t x, y;
        uint32_t flags;
    };
    // Mode 1 holds left, 3 right and 2 middle, while 0 and 9 hold none; changes between steps give
    // the up and down flags, yet the repeated mode 1 still carries left down. Coordinates pass
    // unscaled in dx and dy, and the move flag is absent only when both are zero.
    const std::vector<Step> steps = {
        {1, 100, 200, kMouseEventAbsolute | kMouseEventMove | kMouseEventLeftDown},
        {1, 100, 200, kMouseEventAbsolute | kMouseEventMove | kMouseEventLeftDown},
        {0, 0, 0, kMouseEventAbsolute | kMouseEventLeftUp},
        {0, 0, 5, kMouseEventAbsolute | kMouseEventMove},
        {3, 1, 1, kMouseEventAbsolute | kMouseEventMove | kMouseEventRightDown},
        {2, 1, 1, kMouseEventAbsolute | kMouseEventMove | kMouseEventRightUp | kMouseEventMiddleDown},
        {9, 1, 1, kMouseEventAbsolute | kMouseEventMove | kMouseEventMiddleUp},
    };
    Recorder recorder;
    InputSynthesizer synth(recorder.sink());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        recorder.records.clear();
        synth.PointerAbsolute(steps[i].mode, steps[i].x, steps[i].y);
        ASSERT_EQ(recorder.records.size(), 1u);
        EXPECT_EQ(recorder.records[0].mouse.flags, steps[i].flags);
        EXPECT_EQ(recorder.records[0].mouse.dx, steps[i].x);
        EXPECT_EQ(recorder.records[0].mouse.dy, steps[i].y);
        EXPECT_EQ(recorder.records[0].mouse.mouseData, 0u);
    }
}

TEST(SynthesizerTest, PointerWheels) {
    Recorder recorder;
    InputSynthesizer synth(recorder.sink());
    // Each notch is 120 units: -2 horizontal gives -240 with the horizontal flag, and 3 vertical
    // gives 360.
    synth.PointerWheel(-2, true);
    synth.PointerWheel(3, false);
    ASSERT_EQ(recorder.records.size(), 2u);
    EXPECT_EQ(recorder.records[0].mouse.flags, kMouseEventHWheel);
    EXPECT_EQ(static_cast<int32_t>(recorder.records[0].mouse.mouseData), -240);
    EXPECT_EQ(recorder.records[1].mouse.flags, kMouseEventWheel);
    EXPECT_EQ(static_cast<int32_t>(recorder.records[1].mouse.mouseData), 360);
}

TEST(SynthesizerTest, TypeCharacter) {
    struct Case {
        char16_t c;
        bool caps;
        std::vector<Key> expected;
    };
    // When shift is needed, it wraps the key press and release.
    const Key shiftDown{0, 0x2A, kDown}, shiftUp{0, 0x2A, kUp};
    // Caps lock flips shift for letters only, so '7' stays unshifted, and '~' needs shift on scan
    // 0x29. Space, tab, DEL and non-ASCII characters produce nothing.
    const Case cases[] = {
        {u'a', false, {{0, 0x1E, kDown}, {0, 0x1E, kUp}}},
        {u'a', true, {shiftDown, {0, 0x1E, kDown}, {0, 0x1E, kUp}, shiftUp}},
        {u'A', false, {shiftDown, {0, 0x1E, kDown}, {0, 0x1E, kUp}, shiftUp}},
        {u'A', true, {{0, 0x1E, kDown}, {0, 0x1E, kUp}}},
        {u'7', true, {{0, 0x08, kDown}, {0, 0x08, kUp}}},
        {u'~', false, {shiftDown, {0, 0x29, kDown}, {0, 0x29, kUp}, shiftUp}},
        {u'/', false, {{0, 0x35, kDown}, {0, 0x35, kUp}}},
        {u' ', false, {}},
        {u'\t', false, {}},
        {u'\x7f', false, {}},
        {u'é', false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        Recorder recorder;
        InputSynthesizer synth(recorder.sink());
        synth.TypeCharacter(c.c, c.caps);
        EXPECT_EQ(recorder.keys(), c.expected);
    }
}

TEST(ScanCodeTest, UsageTable) {
    struct Case {
        uint8_t usage;
        uint16_t scan;
        int extended;
    };
    // The return value is the extended flag. Unmapped usages (0 to 3, 50, 100, 223, 232 and 255)
    // still write scan 0, which is why scan starts at 0xFFFF. Usages 228 and 230 map to
    // E0-prefixed codes without the flag, unlike the GUI keys 227 and 231.
    const Case cases[] = {
        {0, 0, 0},       {3, 0, 0},       {4, 0x1E, 0},     {29, 0x2C, 0},    {30, 0x02, 0},    {39, 0x0B, 0},
        {40, 0x1C, 0},   {44, 0x39, 0},   {50, 0, 0},       {57, 0x3A, 0},    {69, 0x58, 0},    {70, 0xE037, 1},
        {72, 0xE046, 1}, {82, 0xE048, 1}, {84, 0xE035, 1},  {88, 0xE01C, 1},  {99, 0x53, 0},    {100, 0, 0},
        {223, 0, 0},     {224, 0x1D, 0},  {227, 0xE05B, 1}, {228, 0xE01D, 0}, {230, 0xE038, 0}, {231, 0xE05C, 1},
        {232, 0, 0},     {255, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.usage));
        uint16_t scan = 0xFFFF;
        EXPECT_EQ(HidUsageToScanCode(c.usage, scan), c.extended);
        EXPECT_EQ(scan, c.scan);
    }
}

}  // namespace
}  // namespace vantric::service
