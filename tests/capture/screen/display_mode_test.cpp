// The display-mode change: the choice over injected mode lists, the restore bookkeeping over
// a recording back end, and the XRandR path on the test's X server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <map>

#include "capture/screen/display_mode.h"
#include "tests/support/child_process.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::capture {
namespace {

// Gives the modes ids 100, 101 and so on in list order, so a tie can be traced back to its
// position.
std::vector<DisplayMode> Modes(std::initializer_list<std::pair<int32_t, int32_t>> sizes) {
    std::vector<DisplayMode> modes;
    uint64_t id = 100;
    for (auto [w, h] : sizes) modes.push_back({id++, w, h});
    return modes;
}

struct ChoiceCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<DisplayMode> modes;
    std::optional<std::pair<int32_t, int32_t>> expected;
};

// The table sets the preference order: aspect-matching modes not wider than the request, then
// aspect-matching wider ones, then any mode not wider, then any wider one, taking the closest each
// time. For 1700x956, 1600x900 wins over the closer 1760x990 because it is not wider. Modes under
// 1024x768 are dropped; 1280x720 counts as under because of its height, so 800x600 gets 1920x1080.
// Aspect matching is not exact: 1366x768 matches 1300x731.
TEST(ChooseDisplayModeTest, PicksTheClosestModeInPreferenceOrder) {
    const std::vector<ChoiceCase> cases = {
        {"exact aspect-matching mode", 1600, 900, Modes({{1920, 1080}, {1600, 900}, {1280, 1024}}), {{1600, 900}}},
        {"aspect-matching not wider beats a closer wider one",
         1700,
         956,
         Modes({{1920, 1080}, {1600, 900}, {1760, 990}}),
         {{1600, 900}}},
        {"aspect-matching wider when none is narrower",
         1300,
         731,
         Modes({{1920, 1080}, {1366, 768}, {1024, 768}}),
         {{1366, 768}}},
        {"any not wider when no aspect matches",
         1500,
         844,
         Modes({{1024, 768}, {1280, 1024}, {1600, 1200}}),
         {{1280, 1024}}},
        {"any wider as the last choice", 1100, 620, Modes({{1600, 1200}, {1280, 1024}}), {{1280, 1024}}},
        {"modes under 1024x768 take no part", 800, 600, Modes({{800, 600}, {1280, 720}, {1920, 1080}}), {{1920, 1080}}},
        {"ties keep the first mode", 1366, 768, Modes({{1366, 768}, {1366, 768}}), {{1366, 768}}},
        {"no mode takes part", 800, 600, Modes({{800, 600}, {1280, 720}}), std::nullopt},
        {"an empty list", 1366, 768, {}, std::nullopt},
        {"a zero size", 0, 768, Modes({{1366, 768}}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto chosen = ChooseDisplayMode(c.width, c.height, c.modes);
        // ASSERT stops the loop at the first case whose presence differs, since dereferencing an
        // empty expected would be invalid.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.name;
        if (chosen) {
            EXPECT_EQ(std::make_pair(chosen->width, chosen->height), *c.expected) << c.name;
        }
    }
}

// The duplicate sizes in the table above cannot show which mode won; distinct ids can.
TEST(ChooseDisplayModeTest, TiesKeepTheEarlierModeById) {
    const std::vector<DisplayMode> modes = {{7, 1366, 768}, {8, 1366, 768}};
    EXPECT_EQ(ChooseDisplayMode(1366, 768, modes)->id, 7u);
}

// A back end that records every switch; its outputs' modes change as the server's would.
class RecordingBackend : public DisplayModeBackend {
public:
    // Owned by the test and shared by reference, so several backends over one state act like one
    // server, and the results stay readable after a DisplayModeChange and its backend are gone.
    struct State {
        std::map<std::string, uint64_t> current;
        std::vector<std::pair<std::string, uint64_t>> switches;
        // Makes SetMode fail while the attempt is still recorded.
        bool refuse = false;
    };
    explicit RecordingBackend(State& state) : state_(state) {}

    // Only the exact kMonitor rectangle maps to HDMI-1. current is looked up by the mode id held
    // in the state; operator[] adds id 0 if none is set, which matches no mode and leaves current
    // default.
    std::optional<OutputModes> OutputOf(const ScreenRect& monitor) override {
        if (monitor != kMonitor) return std::nullopt;
        OutputModes result{"HDMI-1", {}, kModes};
        for (const auto& mode : kModes) {
            if (mode.id == state_.current["HDMI-1"]) result.current = mode;
        }
        return result;
    }
    bool SetMode(const std::string& output, uint64_t modeId) override {
        // Recorded before the refuse check, so refused attempts also count in switches.
        state_.switches.emplace_back(output, modeId);
        if (state_.refuse) return false;
        state_.current[output] = modeId;
        return true;
    }

    static inline const ScreenRect kMonitor{0, 0, 1920, 1080};
    static inline const std::vector<DisplayMode> kModes = {{1, 1920, 1080}, {2, 1366, 768}, {3, 1024, 768}};

private:
    State& state_;
};

class DisplayModeChangeTest : public testing::Test {
protected:
    // Each test starts with HDMI-1 on mode 1, 1920x1080.
    void SetUp() override { state_.current["HDMI-1"] = 1; }
    std::unique_ptr<DisplayModeChange> Make() {
        // Each call makes a fresh backend over the same state and the same record path, as a later
        // session would see them.
        return std::make_unique<DisplayModeChange>(std::make_unique<RecordingBackend>(state_), recordPath_);
    }
    bool RecordExists() const { return std::ifstream(recordPath_).good(); }

    RecordingBackend::State state_;
    test::TempDir dir_;
    // dir_ is declared before recordPath_ and so is constructed first; swapping the two members
    // would read the path of an unbuilt TempDir.
    std::string recordPath_ = dir_.path() + "/display-mode-restore";
};

// Two Restore calls still give only two switches in all, the switch to mode 2 and one back to mode
// 1. The record file exists only while the mode is changed.
TEST_F(DisplayModeChangeTest, SwitchesTheOutputAndRestoresItOnce) {
    auto change = Make();
    EXPECT_EQ(change->Apply(RecordingBackend::kMonitor, 1366, 768), std::make_pair(1366, 768));
    EXPECT_TRUE(change->changed());
    EXPECT_EQ(state_.current["HDMI-1"], 2u);
    EXPECT_TRUE(RecordExists());
    change->Restore();
    change->Restore();
    EXPECT_EQ(state_.current["HDMI-1"], 1u);
    EXPECT_FALSE(RecordExists());
    EXPECT_EQ(state_.switches.size(), 2u);
}

TEST_F(DisplayModeChangeTest, DestructionRestoresTheMode) {
    // The temporary DisplayModeChange dies at the end of this statement, and its destructor
    // switches the mode back.
    Make()->Apply(RecordingBackend::kMonitor, 1366, 768);
    EXPECT_EQ(state_.current["HDMI-1"], 1u);
    EXPECT_FALSE(RecordExists());
}

// 1920x1080 is already current, so nothing is switched; the second rectangle is not kMonitor, so
// OutputOf finds no output.
TEST_F(DisplayModeChangeTest, NothingChangesWhenTheChosenModeIsCurrentOrNoOutputShowsTheMonitor) {
    auto change = Make();
    EXPECT_EQ(change->Apply(RecordingBackend::kMonitor, 1920, 1080), std::make_pair(1920, 1080));
    EXPECT_EQ(change->Apply(ScreenRect{1920, 0, 3286, 768}, 1366, 768), std::make_pair(1366, 768));
    EXPECT_FALSE(change->changed());
    EXPECT_TRUE(state_.switches.empty());
    EXPECT_FALSE(RecordExists());
}

TEST_F(DisplayModeChangeTest, ARefusedSwitchKeepsTheSizeAndLeavesNoRecord) {
    state_.refuse = true;
    auto change = Make();
    // The refused attempt still shows in state_.switches, but Apply reports the unchanged
    // 1920x1080.
    EXPECT_EQ(change->Apply(RecordingBackend::kMonitor, 1366, 768), std::make_pair(1920, 1080));
    EXPECT_FALSE(change->changed());
    EXPECT_FALSE(RecordExists());
}

TEST_F(DisplayModeChangeTest, AModeLeftByADeadSessionIsRestoredByTheNextOne) {
    // A helper process switches the output and dies without unwinding.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto change = Make();
        change->Apply(RecordingBackend::kMonitor, 1024, 768);
        _exit(change->changed() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(RecordExists());
    // The fork gave the child its own copy of state_, so the parent sets by hand the mode the
    // child switched to.
    state_.current["HDMI-1"] = 3;  // what the server shows after the dead helper's switch
    auto next = Make();
    next->RestoreLeftover();
    EXPECT_EQ(state_.current["HDMI-1"], 1u);
    EXPECT_FALSE(RecordExists());
}

TEST_F(DisplayModeChangeTest, ALeftoverRecordStaysWhenTheDisplayCannotBeReached) {
    // A record in the form this test writes: output name, then mode id. With a null backend,
    // RestoreLeftover cannot act and Apply leaves the size at 1920x1080, so the record must
    // survive.
    std::ofstream(recordPath_) << "HDMI-1 1\n";
    DisplayModeChange change(nullptr, recordPath_);
    change.RestoreLeftover();
    EXPECT_EQ(change.Apply(RecordingBackend::kMonitor, 1366, 768), std::make_pair(1920, 1080));
    EXPECT_TRUE(RecordExists());
}

TEST_F(DisplayModeChangeTest, ARestoreThatFailsKeepsTheRecordForTheNextSession) {
    auto change = Make();
    change->Apply(RecordingBackend::kMonitor, 1366, 768);
    state_.refuse = true;
    change->Restore();
    EXPECT_TRUE(RecordExists());
    state_.refuse = false;
    // A new stream first puts the original mode back, then switches again.
    auto next = Make();
    next->Apply(RecordingBackend::kMonitor, 1366, 768);
    ASSERT_GE(state_.switches.size(), 2u);
    // switches ends with the restore to mode 1 followed by the new switch to mode 2.
    EXPECT_EQ(state_.switches[state_.switches.size() - 2].second, 1u);
    EXPECT_EQ(state_.current["HDMI-1"], 2u);
}

TEST(RandrDisplayModesTest, SwitchesAndRestoresTheOutputWhenTheServerOffersAnotherMode) {
    // Needs the shared Xvfb at kXvfbWidth x kXvfbHeight; OpenRandrDisplayModes is given an empty
    // display name.
    ASSERT_FALSE(test::SharedXvfbDisplay().empty());
    auto backend = OpenRandrDisplayModes("");
    ASSERT_NE(backend, nullptr);
    const ScreenRect screen{0, 0, test::kXvfbWidth, test::kXvfbHeight};
    const auto output = backend->OutputOf(screen);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->current.width, test::kXvfbWidth);
    EXPECT_EQ(output->current.height, test::kXvfbHeight);
    const auto other = std::find_if(output->modes.begin(), output->modes.end(), [&](const DisplayMode& m) {
        return m.id != output->current.id && m.width >= 1024 && m.height >= 768;
    });
    // Skipped unless the server offers some mode other than the current one that is at least
    // 1024x768.
    if (other == output->modes.end()) GTEST_SKIP() << "the X server offers no other mode";

    test::TempDir dir;
    {
        DisplayModeChange change(OpenRandrDisplayModes(""), dir.path() + "/record");
        EXPECT_EQ(change.Apply(screen, other->width, other->height), std::make_pair(other->width, other->height));
        // While switched, the monitor has the new size, so the output is looked up by the shrunk
        // rectangle.
        const ScreenRect shrunk{0, 0, other->width, other->height};
        const auto during = backend->OutputOf(shrunk);
        ASSERT_TRUE(during.has_value());
        EXPECT_EQ(during->current.id, other->id);
    }
    const auto after = backend->OutputOf(screen);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->current.id, output->current.id);
}

}  // namespace
}  // namespace vantric::capture
