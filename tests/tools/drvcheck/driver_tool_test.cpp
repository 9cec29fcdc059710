// drvcheck64's verbs over the machine's device layer: uinput under a fake root folder with a
// recording command runner (modprobe cannot run here), the virtual display as a real RandR
// monitor on a private Xvfb. Everything the tool says is a line of the project's log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/protocol/capture_op.h"
#include "platform/process/exe_path.h"
#include "platform/process/spawn.h"
#include "platform/x11/monitors.h"
#include "platform/x11/x11_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"
#include "tools/drvcheck/driver_tool.h"
#include "tools/drvcheck/linux_device_layer.h"

// Passed on to the spawned drvcheck64, minus its DISPLAY entry.
extern char** environ;

namespace vantric::drvcheck {
namespace {

using Argv = std::vector<std::string>;

// A row names what differs from nothing there before, a modprobe that succeeds without a
// device, success and nothing run or logged.
struct VerbCase {
    // Names the generated test and is all that PrintTo shows of the row.
    const char* label;
    // Empty runs the tool with no verb, as the Verify rows do.
    Argv args = {};
    bool uinputBefore = false;         // <root>/dev/uinput exists and is writable
    // A nonzero exit never creates the device file.
    int modprobeExit = 0;              // what the recorded modprobe returns
    bool modprobeMakesDevice = false;  // a successful modprobe brings /dev/uinput
    // The rule file is written with the text "old", so its content is not compared afterwards.
    bool ruleBefore = false;
    // Defines monitor A, which carries the output, together with the virtual monitor.
    bool monitorBefore = false;
    int expectedExit = kSucceeded;
    // Compared in order and exactly with every command the runner saw.
    std::vector<Argv> expectedCommands = {};
    // Whether the rule file exists after the run; a rule the tool made new must hold exactly
    // kUinputRule.
    bool ruleAfter = false;
    bool monitorAfter = false;
    std::vector<std::string> printed = {};     // messages that must be logged
    std::vector<std::string> notPrinted = {};  // messages that must not be logged
    std::vector<std::string> reasons = {};     // further texts that must be logged
};

// The runner compares whole vectors, so these must match the tool's calls exactly, paths included.
const Argv kModprobe = {"/usr/sbin/modprobe", "uinput"};
const Argv kReload = {"/usr/bin/udevadm", "control", "--reload"};
const Argv kTrigger = {"/usr/bin/udevadm", "trigger", "--subsystem-match=misc", "--sysname-match=uinput"};

// Opens a new connection to the display DISPLAY names; no reachable display counts as no virtual
// monitor.
bool HasVirtualMonitor() {
    std::string error;
    platform::x11::InitialiseXlib();
    auto connection = platform::x11::X11Connection::Open("", error);
    if (!connection) return false;
    for (const auto& monitor : platform::x11::ListMonitors(*connection))
        if (monitor.name == kVirtualDisplayName) return true;
    return false;
}

// Runs the verb with its log captured; every line must be one of the log's own lines:
// time, level, "drvcheck:", message.
std::string RunLogged(const Argv& args, LinuxDeviceLayer& layer, int& exit) {
    ::testing::internal::CaptureStderr();
    // The tool runs inside this process, so its log goes to this process's standard error, which
    // is being captured.
    exit = RunDriverTool(args, layer);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // Matches a line such as "12:03:45.120 info drvcheck: loading the uinput module"; an empty
    // capture has no lines and passes.
    static const std::regex kLogLine(R"(\d\d:\d\d:\d\d\.\d{3} (info|warning|error) drvcheck: \S.*)");
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, kLogLine)) << "not a log line: " << line;
    return logged;
}

// gtest prints the row through this in failure messages instead of dumping the struct's bytes.
void PrintTo(const VerbCase& c, std::ostream* os) { *os << c.label; }

class DriverToolTest : public ::testing::TestWithParam<VerbCase> {};

TEST_P(DriverToolTest, VerbActsAndExits) {
    const VerbCase& c = GetParam();
    // Starts the shared server or reuses it, so DISPLAY names it before the tool opens its
    // connection.
    test::SharedXvfbDisplay();
    // Clears monitors left by an earlier row or an aborted run, so monitorBefore alone decides the
    // starting layout.
    test::DeleteMonitors({"A", kVirtualDisplayName});
    if (c.monitorBefore) {
        // A carries the server's single output; the virtual monitor gets none and overlaps A at
        // the origin.
        ASSERT_TRUE(
            test::DefineMonitors({{"A", 0, 0, 1920, 1080, true}, {kVirtualDisplayName, 0, 0, 1280, 720, false}}));
    }

    // Every path the layer touches lies under this folder.
    test::TempDir root;
    const std::string device = root.path() + "/dev/uinput";
    const std::string rule = root.path() + "/etc/udev/rules.d/" + kUinputRuleFile;
    std::filesystem::create_directories(root.path() + "/dev");
    // A one-byte file stands for the device node.
    if (c.uinputBefore) std::ofstream(device).put('\0');
    if (c.ruleBefore) {
        std::filesystem::create_directories(std::filesystem::path(rule).parent_path());
        std::ofstream(rule) << "old\n";
    }

    std::vector<Argv> commands;
    // Records every command. Only modprobe answers with the row's exit code, and when that code is
    // 0 and modprobeMakesDevice is set it creates the device file for the checks that follow;
    // every other command returns 0.
    LinuxDeviceLayer layer(root.path(), [&](const Argv& argv) {
        commands.push_back(argv);
        if (argv == kModprobe) {
            if (c.modprobeExit == 0 && c.modprobeMakesDevice) std::ofstream(device).put('\0');
            return c.modprobeExit;
        }
        return 0;
    });
    int exit = 0;
    const std::string printed = RunLogged(c.args, layer, exit);

    // The captured log is shown with the failure, since it holds the tool's reasons.
    EXPECT_EQ(exit, c.expectedExit) << printed;
    for (const auto& reason : c.reasons)
        EXPECT_NE(printed.find(reason), std::string::npos) << reason << " in:\n" << printed;
    EXPECT_EQ(commands, c.expectedCommands);
    EXPECT_EQ(std::filesystem::exists(rule), c.ruleAfter);
    // When a rule stood there before, its content is not checked, so no row fixes whether the tool
    // rewrites it.
    if (c.ruleAfter && !c.ruleBefore) {
        std::ifstream file(rule);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kUinputRule);
    }
    // Asks the server directly, so a monitor the tool added or removed shows up after the tool's
    // own connection is gone.
    EXPECT_EQ(HasVirtualMonitor(), c.monitorAfter);
    for (const auto& line : c.printed) EXPECT_NE(printed.find(line), std::string::npos) << line << " in:\n" << printed;
    for (const auto& line : c.notPrinted)
        EXPECT_EQ(printed.find(line), std::string::npos) << line << " in:\n" << printed;
    // Leaves the shared server without this row's monitors for the next row.
    test::DeleteMonitors({"A", kVirtualDisplayName});
}

// The line the verify run logs once the device is usable.
const std::string kOk = kVerifiedLine;
// Logged only when the tool loads the module itself; VerifyPresent checks that it is absent when a
// device already exists.
const std::string kInstalling = "loading the uinput module";

// Tracing the Verify rows through the runner: with a device present nothing runs. Without one, a
// modprobe that creates the device runs modprobe, reload and trigger once and writes the rule. A
// failing modprobe is tried twice with no udevadm calls. A modprobe that succeeds without a device
// repeats all three commands twice. Without a device, -refresh and -disable exit
// kDeviceListUnreadable; every other row exits kSucceeded.
INSTANTIATE_TEST_SUITE_P(
    Verbs, DriverToolTest,
    ::testing::Values(
        VerbCase{.label = "VerifyPresent",
                 .uinputBefore = true,
                 .modprobeMakesDevice = true,
                 .printed = {kOk},
                 .notPrinted = {kInstalling}},
        VerbCase{.label = "VerifyInstalls",
                 .modprobeMakesDevice = true,
                 .expectedCommands = {kModprobe, kReload, kTrigger},
                 .ruleAfter = true,
                 .printed = {kInstalling, kOk}},
        VerbCase{.label = "VerifyModprobeFails",
                 .modprobeExit = 1,
                 .expectedCommands = {kModprobe, kModprobe},
                 .printed = {"the virtual joysticks cannot be made", "the virtual game pads cannot be made"},
                 .notPrinted = {kOk},
                 .reasons = {"modprobe could not load the uinput module (exit code 1)"}},
        VerbCase{.label = "VerifyStillNoDevice",
                 .expectedCommands = {kModprobe, kReload, kTrigger, kModprobe, kReload, kTrigger},
                 .ruleAfter = true,
                 .printed = {"the virtual joysticks cannot be made"},
                 .notPrinted = {kOk},
                 .reasons = {"/dev/uinput is still missing or not writable after loading uinput"}},
        VerbCase{.label = "DisplayAdd", .args = {"display", "add"}, .monitorAfter = true},
        VerbCase{.label = "DisplayAddPresent", .args = {"display", "add"}, .monitorBefore = true, .monitorAfter = true},
        VerbCase{.label = "DisplayRemove", .args = {"display", "remove"}, .monitorBefore = true},
        VerbCase{.label = "DisplayRemoveAbsent", .args = {"display", "remove"}},
        VerbCase{.label = "DisplayDriverRemove", .args = {"display", "driver", "remove"}, .monitorBefore = true},
        VerbCase{.label = "DisplayAlone", .args = {"display"}, .monitorBefore = true, .monitorAfter = true},
        VerbCase{
            .label = "DisplayDriverAlone", .args = {"display", "driver"}, .monitorBefore = true, .monitorAfter = true},
        VerbCase{.label = "CaseSensitive", .args = {"Display", "Add"}},
        VerbCase{.label = "Uninstall",
                 .args = {"-uninstall"},
                 .uinputBefore = true,
                 .ruleBefore = true,
                 .monitorBefore = true,
                 .printed = {kUninstalledLine}},
        VerbCase{.label = "UninstallNothingThere", .args = {"-uninstall"}, .printed = {kUninstalledLine}},
        VerbCase{.label = "RefreshPresent",
                 .args = {"-refresh"},
                 .uinputBefore = true,
                 .ruleBefore = true,
                 .ruleAfter = true},
        VerbCase{.label = "RefreshNoDevice",
                 .args = {"-refresh"},
                 .expectedExit = kDeviceListUnreadable,
                 .reasons = {"cannot reach the joystick devices"}},
        VerbCase{.label = "DisablePresent", .args = {"-disable"}, .uinputBefore = true},
        VerbCase{.label = "DisableNoDevice",
                 .args = {"-disable"},
                 .expectedExit = kDeviceListUnreadable,
                 .reasons = {"cannot reach the joystick devices"}},
        VerbCase{.label = "Unknown", .args = {"-other"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Failures other than the device layer's answers: a rule that cannot be removed (a folder
// stands at its path) and a display that cannot be reached. Only "display add" fails by its
// exit code; the others tell it by their closing line and the reason on standard error.
struct FailureCase {
    const char* label;
    Argv args;
    bool ruleBlocked;
    // False points DISPLAY at :65000 for the run, so the tool cannot connect.
    bool displayReachable;
    int expectedExit;
    std::string printed;
    std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class DriverToolFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DriverToolFailures, ExitAndSayWhy) {
    const FailureCase& c = GetParam();
    test::SharedXvfbDisplay();
    // The value is copied before setenv, because the pointer getenv returns may not survive the
    // change.
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    if (!c.displayReachable) setenv("DISPLAY", ":65000", 1);
    test::TempDir root;
    const std::string rule = root.path() + "/etc/udev/rules.d/" + kUinputRuleFile;
    // A folder with a child at the rule's path makes removing the rule fail.
    if (c.ruleBlocked) std::filesystem::create_directories(rule + "/inside");
    // Every command succeeds and none is recorded; these rows fail on the rule or the display
    // only.
    LinuxDeviceLayer layer(root.path(), [](const Argv&) { return 0; });
    int exit = 0;
    const std::string printed = RunLogged(c.args, layer, exit);
    // DISPLAY is restored, or unset again, so later tests in the binary reach the shared server.
    if (saved)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_EQ(exit, c.expectedExit);
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    // No failure row may log the line that reports a successful uninstall.
    EXPECT_EQ(printed.find(kUninstalledLine), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
}

// Only DisplayAddWithoutDisplay expects kFailed; the other four exit kSucceeded and report the
// failure through their closing line and a reason.
INSTANTIATE_TEST_SUITE_P(
    Failures, DriverToolFailures,
    ::testing::Values(FailureCase{"UninstallRuleStays",
                                  {"-uninstall"},
                                  true,
                                  true,
                                  kSucceeded,
                                  "the uinput udev rule or the virtual monitor could not be removed",
                                  "cannot remove the udev rule"},
                      FailureCase{"UninstallWithoutDisplay",
                                  {"-uninstall"},
                                  false,
                                  false,
                                  kSucceeded,
                                  "the uinput udev rule or the virtual monitor could not be removed",
                                  "cannot reach a display to remove the virtual monitor"},
                      FailureCase{"DisplayAddWithoutDisplay",
                                  {"display", "add"},
                                  false,
                                  false,
                                  kFailed,
                                  "the virtual monitor was not added",
                                  "cannot reach a display to add the virtual monitor"},
                      FailureCase{"DisplayRemoveWithoutDisplay",
                                  {"display", "remove"},
                                  false,
                                  false,
                                  kSucceeded,
                                  "the virtual monitor was not removed",
                                  "cannot reach a display to remove the virtual monitor"},
                      FailureCase{"DisplayDriverRemoveWithoutDisplay",
                                  {"display", "driver", "remove"},
                                  false,
                                  false,
                                  kSucceeded,
                                  "the virtual monitor was not removed",
                                  "cannot reach a display to remove the virtual monitor"}),
    [](const auto& info) { return std::string(info.param.label); });

// The built program's exit status for the verbs that touch nothing on this machine without a
// display and uinput: -1 of "-refresh" and "-disable" is the status 255, which the service
// reads as -1.
TEST(DriverToolProgram, ExitStatusOfEachVerbWithoutDisplayOrUinput) {
    // The real tool runs here, so the test is skipped where a writable /dev/uinput would let the
    // tool act on the machine.
    if (access("/dev/uinput", W_OK) == 0) GTEST_SKIP() << "uinput is usable here";
    // -refresh and -disable expect 255, display add expects 1, and the rest expect 0.
    const std::vector<std::pair<Argv, int>> cases = {
        {{"-refresh"}, 255},
        {{"-disable"}, 255},
        {{"display", "add"}, 1},
        {{"display", "remove"}, 0},
        {{"display", "driver", "remove"}, 0},
        {{"display"}, 0},
        {{"-other"}, 0},
    };
    for (const auto& [args, expected] : cases) {
        // Labels each iteration with its first two arguments, for example "display add".
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        platform::SpawnOptions options;
        // The tool is looked for in the folder of the test binary.
        options.path = platform::ExeDir() + "/drvcheck64";
        options.arguments = args;
        // Copies the environment except any entry whose first 8 characters are "DISPLAY=" (the
        // prefix's own length), then adds DISPLAY=:65000 so the tool finds no display.
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).substr(0, 8) != "DISPLAY=") options.environment.emplace_back(*entry);
        options.environment.emplace_back("DISPLAY=:65000");
        platform::ProcessHandle tool = platform::Spawn(options);
        ASSERT_TRUE(tool.valid());
        // A tool still running after 60 s fails the test instead of blocking it.
        ASSERT_TRUE(tool.Wait(60000));
        EXPECT_EQ(tool.ExitCode(), expected);
    }
}

}  // namespace
}  // namespace vantric::drvcheck
