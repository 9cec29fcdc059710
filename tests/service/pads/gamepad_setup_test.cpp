// The gamepad-setup command over real pads (recording back end), a real store and a real
// DSU server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/pads/recording_pads.h"
#include "service/core/dsu/dsu_service.h"
#include "service/core/pads/gamepad_setup.h"
#include "service/core/pads/vjoy_devices.h"
#include "service/core/pads/xbox_pads.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 256-byte answer to an add command: byte 1 is how many pairs were refused, and bytes 2
// and 3 name the last refused one. In the cases below, the code is 4 for vJoy (kind 2), 5 for Xbox
// (kind 3) and 6 for DSU (kind 4). The number is the requested one plus 2 in a byte, so Xbox pad 4
// becomes 6 and DSU slot 0 becomes 2.
Bytes AddAnswer(uint8_t refused, uint8_t code, uint8_t number) {
    Bytes answer(256, 0);
    answer[1] = refused;
    answer[2] = code;
    answer[3] = number;
    return answer;
}

class GamepadSetupTest : public ::testing::Test {
protected:
    // The tool is a shell script that appends its arguments to tool.log, so ToolLog shows each
    // verb VJoyDevices ran, one per line.
    void SetUp() override {
        ASSERT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), 0);
        const std::string tool = dir_.path() + "/drvcheck64";
        std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> " << dir_.path() << "/tool.log\n";
        chmod(tool.c_str(), 0755);
        vjoy_ = std::make_unique<VJoyDevices>(store_, recording_, tool);
        dsu_ = std::make_unique<DsuService>("127.0.0.1", 0, store_);
        GamepadSetupParts parts;
        parts.xbox = &xbox_;
        parts.vjoy = vjoy_.get();
        parts.dsu = dsu_.get();
        // Both hooks go through settings_, which starts as {1, 0, 1}, so tests can read back what
        // the setup command saved.
        parts.readUnplugSettings = [this] { return settings_; };
        parts.saveUnplugSettings = [this](const UnplugSettings& s) { settings_ = s; };
        setup_ = std::make_unique<GamepadSetup>(parts);
    }

    // Reads the whole log; while the tool has never run there is no file and the result is empty.
    std::string ToolLog() {
        std::ifstream in(dir_.path() + "/tool.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // WaitUntil's result is not checked; the ASSERT_EQ after it fails on too few pads and also on
    // too many.
    void WaitForXboxPads(size_t count) {
        vantric::test::WaitUntil([&] { return xbox_.Count() >= count; }, std::chrono::seconds(10));
        ASSERT_EQ(xbox_.Count(), count);
    }

    std::optional<Bytes> Handle(Bytes command) { return setup_->Handle(command); }

    test::TempDir dir_;
    platform::Store store_;
    // Declared before xbox_, whose bus is built from it in its initializer.
    std::shared_ptr<platform::RecordingPadBackend> recording_ = std::make_shared<platform::RecordingPadBackend>();
    XboxPads xbox_{std::make_shared<platform::XusbBus>(recording_), nullptr};
    std::unique_ptr<VJoyDevices> vjoy_;
    std::unique_ptr<DsuService> dsu_;
    UnplugSettings settings_{1, 0, 1};
    // Declared last, so it is destroyed first, before the parts it was given pointers to.
    std::unique_ptr<GamepadSetup> setup_;
};

TEST_F(GamepadSetupTest, AddAnswers) {
    const struct {
        const char* name;
        Bytes command;
        Bytes answer;
    } cases[] = {
        {"Xbox pad 4 is refused", {0, 1, 3, 4}, AddAnswer(1, 5, 6)},
        {"DSU slot 0 twice: the second is refused", {0, 2, 4, 0, 4, 0}, AddAnswer(1, 6, 2)},
        {"DSU slot 5 is refused", {0, 1, 4, 5}, AddAnswer(1, 6, 7)},
        {"vJoy 4 is refused", {0, 1, 2, 4}, AddAnswer(1, 4, 6)},
        {"unknown kinds are ignored", {0, 1, 9, 9}, AddAnswer(0, 0, 0)},
        {"two refusals: the last one is named", {0, 2, 3, 7, 2, 5}, AddAnswer(2, 4, 7)},
    };
    // A command is the sub-command (0 adds), a pair count, then kind and number pairs. All cases
    // run on one fixture, so whatever an earlier case added is still in place for the later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Handle(c.command), c.answer);
    }
}

TEST_F(GamepadSetupTest, AddingVJoyDevicesConfiguresThem) {
    // vJoy number 1 leaves two devices, joysticks 1 and 2, and the tool runs once with -refresh.
    EXPECT_EQ(Handle({0, 1, 2, 1}), AddAnswer(0, 0, 0));
    EXPECT_EQ(vjoy_->DeviceCount(), 2);
    EXPECT_EQ(recording_->Joysticks(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(ToolLog(), "-refresh\n");
}

TEST_F(GamepadSetupTest, ARefusedVJoyPairDoesNotRaiseTheCount) {
    EXPECT_EQ(Handle({0, 2, 2, 0, 2, 255}), AddAnswer(1, 4, 1));  // number 255 + 2 wraps to 1
    EXPECT_EQ(vjoy_->DeviceCount(), 1);
}

TEST_F(GamepadSetupTest, RemovingVJoyDevicesDisablesThem) {
    ASSERT_EQ(Handle({0, 1, 2, 1}), AddAnswer(0, 0, 0));
    // Removing vJoy number 5 from two devices takes them all. The answer is the query answer, the
    // tool runs -disable, and no joystick is left.
    EXPECT_EQ(Handle({1, 1, 2, 5}), (Bytes{2, 3, 0, 2, 1, 0, 4, 0}));
    EXPECT_EQ(ToolLog(), "-refresh\n-disable\n");
    EXPECT_TRUE(recording_->Joysticks().empty());
}

TEST_F(GamepadSetupTest, QueryCountsEveryKind) {
    // The query answer starts with 2 and then lists tags 3, 2 and 4, each with what it reports.
    // The byte after 3 follows the Xbox pad count, and the byte after 4 falls to 0 once the DSU
    // server is destroyed.
    EXPECT_EQ(Handle({2}), (Bytes{2, 3, 0, 2, 1, 0, 4, 0}));
    ASSERT_EQ(Handle({0, 3, 3, 0, 2, 1, 4, 1}), AddAnswer(0, 0, 0));
    WaitForXboxPads(1);
    EXPECT_EQ(Handle({2}), (Bytes{2, 3, 1, 2, 1, 2, 4, 2}));
    dsu_->DestroyDsuServer();
    EXPECT_EQ(Handle({2}), (Bytes{2, 3, 1, 2, 1, 2, 4, 0}));
}

TEST_F(GamepadSetupTest, RemoveTakesPadsAndSlots) {
    ASSERT_EQ(Handle({0, 2, 3, 2, 4, 2}), AddAnswer(0, 0, 0));
    WaitForXboxPads(3);
    EXPECT_EQ(Handle({1, 2, 3, 2, 4, 1}), (Bytes{2, 3, 1, 2, 1, 0, 4, 2}));
    EXPECT_EQ(Handle({1, 1, 4, 9}), (Bytes{2, 3, 1, 2, 1, 0, 4, 0}));
    EXPECT_EQ(dsu_->Port(), 0);  // the server went with its last slot
}

TEST_F(GamepadSetupTest, UnplugSettings) {
    // Sub-command 3 with flag 0 reads: the answer is 3 followed by the three stored settings. With
    // flag 1 it stores the next three bytes and answers {4, 1}.
    EXPECT_EQ(Handle({3, 0}), (Bytes{3, 1, 0, 1}));
    EXPECT_EQ(Handle({3, 1, 0, 1, 1}), (Bytes{4, 1}));
    EXPECT_EQ(settings_, (UnplugSettings{0, 1, 1}));
    EXPECT_EQ(Handle({3, 0}), (Bytes{3, 0, 1, 1}));
}

TEST_F(GamepadSetupTest, MalformedCommandsReadOnlyWhatIsThere) {
    const struct {
        const char* name;
        Bytes command;
        std::optional<Bytes> answer;
    } cases[] = {
        {"add announcing 200 pairs with one", {0, 200, 4, 0}, AddAnswer(0, 0, 0)},
        {"add without a count", {0}, AddAnswer(0, 0, 0)},
        {"remove announcing pairs it lacks", {1, 50}, Bytes{2, 3, 0, 2, 1, 0, 4, 1}},
        {"settings without a flag", {3}, std::nullopt},
        {"settings to set, short", {3, 1, 1}, std::nullopt},
        {"settings with flag 2", {3, 2, 0, 0, 0}, std::nullopt},
        {"unknown sub-command", {7, 1, 2}, std::nullopt},
    };
    // The cases run in order: the DSU slot 0 that the first case adds, reading only the one pair
    // present, is what the third case's answer reports after tag 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Handle(c.command), c.answer);
    }
    // None of the rejected settings commands reached saveUnplugSettings.
    EXPECT_EQ(settings_, (UnplugSettings{1, 0, 1}));
}

}  // namespace
}  // namespace vantric::service
