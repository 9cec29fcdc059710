// QuorelPrecheck's flow with a recording process runner: the folder holds the checker and its
// tools, the service's unit folder, the settings store and a folder standing for "/" are
// temporary. The service's "install" and "uninstall" write and remove the unit for real;
// modprobe, systemctl, ufw and nft are only recorded, with scripted answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "common/settings/registry_key.h"
#include "common/settings/settings_store.h"
#include "platform/service/unit_install.h"
#include "platform/store/key.h"
#include "platform/store/store.h"
#include "tests/support/child_process.h"
#include "tools/drvcheck/driver_tool.h"
#include "tools/precheck/checker_settings.h"
#include "tools/precheck/precheck.h"

namespace vantric::precheck {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using namespace std::chrono_literals;

// Missing answers ufw's status query as a command that could not start (ENOENT), Inactive prints
// "Status: inactive", and Active prints the table of the rules present.
enum class UfwState { Missing, Inactive, Active };
// The rules the active firewall lists already.
enum class Present { None, All, ServiceOnly };

// One row per run: the fields set up the store, the unit, the fake root and the runner's answers,
// then give the exact command sequence, the pauses, the stored path and the output expected.
struct FlowCase {
    const char* label;
    Argv args = {};
    // When set while unitOfThisFolder is false, the test also installs a unit for kOldFolder's
    // service, whatever folder this path names.
    std::optional<std::string> storedAppPath = {};  // relative to the test folder
    // Stored as bDisableDriver = 1; the DriversDisabled row then expects drvcheck64 -uninstall
    // instead of the verify call.
    bool driversDisabled = false;
    // False leaves drvcheck64 and QuorelService out of the folder.
    bool toolsPresent = true;
    bool storeUnavailable = false;  // the store's folder cannot be made
    bool unitOfThisFolder = false;  // else none, or one of `storedAppPath`'s folder when that is set
    // The module's folder exists under the fake root's /sys/module before the run.
    bool cameraLoaded = false;
    UfwState ufw = UfwState::Missing;
    // Whether nft lists the inet filter table; without it the DriversDisabled row expects no chain
    // query and "no firewall" in the output.
    bool nftFilterTable = false;
    Present rules = Present::None;
    bool driverToolFails = false;  // drvcheck64 ends without its closing line
    bool systemd = true;           // /run/systemd/system exists
    // Every systemctl call answers with this code.
    int systemctlExit = 0;
    int expectedExit = 0;
    std::vector<Argv> expectedCommands = {};          // "@" stands for this checker's folder
    std::optional<std::string> expectedAppPath = {};  // "@" as above
    // Pauses the checker requests through context_.sleep; they are recorded, not slept.
    std::vector<std::chrono::milliseconds> expectedSleeps = {};
    // Substrings that must appear in the checker's output.
    std::vector<std::string> printed = {};
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.label; }

// The space makes every path built from it contain a space.
const char kFolder[] = "app dir";
const char kOldFolder[] = "old dir";

// What the fake sessionDisplay returns; Run checks that drvcheck64 receives exactly this
// environment.
const Argv kSessionDisplay = {"DISPLAY=:42", "XAUTHORITY=/home/user/.Xauthority"};
const Argv kDriverVerify = {"@/drvcheck64"};
const Argv kDriverUninstall = {"@/drvcheck64", "-uninstall"};
const Argv kCameraLoad = {"/usr/sbin/modprobe", "v4l2loopback"};
const Argv kCameraUnload = {"/usr/sbin/modprobe", "-r", "v4l2loopback"};
const Argv kServiceInstall = {"@/QuorelService", "install"};
const Argv kServiceUninstall = {"@/QuorelService", "uninstall"};
const Argv kUfwStatus = {"/usr/sbin/ufw", "status"};
const Argv kNftTables = {"/usr/sbin/nft", "list", "tables"};
const Argv kNftChain = {"/usr/sbin/nft", "list", "chain", "inet", "filter", "input"};

// Adds --user unless the test runs as root, matching context_.systemUnit; as a non-root user,
// "restart" gives /bin/systemctl --user restart QuorelService.service.
Argv Systemctl(const char* verb) {
    Argv argv{"/bin/systemctl"};
    if (geteuid() != 0) argv.push_back("--user");
    argv.push_back(verb);
    argv.push_back("QuorelService.service");
    return argv;
}

// The four rules the checker is expected to add through ufw, in this order.
const std::vector<Argv> kUfwRules = {
    {"/usr/sbin/ufw", "allow", "proto", "tcp", "to", "any", "port", "28451,28452,28453,28459", "comment",
     "QuorelService"},
    {"/usr/sbin/ufw", "allow", "proto", "udp", "to", "any", "port", "28451,26760,27679", "comment", "QuorelService"},
    {"/usr/sbin/ufw", "allow", "proto", "tcp", "to", "any", "port", "28454,28460", "comment", "QuorelPlayer"},
    {"/usr/sbin/ufw", "allow", "proto", "udp", "to", "any", "port", "28454,28455,28457", "comment", "QuorelPlayer"},
};
// The same ports for nft; the comment argument keeps its double quotes as part of the argument.
const std::vector<Argv> kNftRules = {
    {"/usr/sbin/nft", "add", "rule", "inet", "filter", "input", "tcp", "dport", "{ 28451, 28452, 28453, 28459 }",
     "accept", "comment", "\"QuorelService\""},
    {"/usr/sbin/nft", "add", "rule", "inet", "filter", "input", "udp", "dport", "{ 28451, 26760, 27679 }", "accept",
     "comment", "\"QuorelService\""},
    {"/usr/sbin/nft", "add", "rule", "inet", "filter", "input", "tcp", "dport", "{ 28454, 28460 }", "accept", "comment",
     "\"QuorelPlayer\""},
    {"/usr/sbin/nft", "add", "rule", "inet", "filter", "input", "udp", "dport", "{ 28454, 28455, 28457 }", "accept",
     "comment", "\"QuorelPlayer\""},
};
// The pauses expected when all four rules are added; OnlyTheMissingRulesAreAdded, which adds only
// the QuorelPlayer pair, expects a single 1000 ms pause.
const std::vector<std::chrono::milliseconds> kRuleSleeps = {5000ms, 1000ms};

// What ufw's status and nft's listing show for the rules present.
std::string UfwStatus(Present rules) {
    // Header only for None; ServiceOnly adds the two QuorelService lines, and All adds the
    // QuorelPlayer lines as well.
    std::string text = "Status: active\n\nTo                         Action      From\n"
                       "--                         ------      ----\n";
    if (rules != Present::None)
        text += "28451,28452,28453,28459/tcp ALLOW       Anywhere                   # QuorelService\n"
                "28451,26760,27679/udp      ALLOW       Anywhere                   # QuorelService\n";
    if (rules == Present::All)
        text += "28454,28460/tcp            ALLOW       Anywhere                   # QuorelPlayer\n"
                "28454,28455,28457/udp      ALLOW       Anywhere                   # QuorelPlayer\n";
    return text;
}
// The UDP set is listed as { 26760, 27679, 28451 } while the rule adds { 28451, 26760, 27679 }, so
// a present rule must be recognised whatever the element order.
std::string NftChain(Present rules) {
    std::string text = "table inet filter {\n\tchain input {\n"
                       "\t\ttype filter hook input priority filter; policy drop;\n";
    if (rules != Present::None)
        text += "\t\ttcp dport { 28451, 28452, 28453, 28459 } accept comment \"QuorelService\"\n"
                "\t\tudp dport { 26760, 27679, 28451 } accept comment \"QuorelService\"\n";
    if (rules == Present::All)
        text += "\t\ttcp dport { 28454, 28460 } accept comment \"QuorelPlayer\"\n"
                "\t\tudp dport { 28454, 28455, 28457 } accept comment \"QuorelPlayer\"\n";
    return text + "\t}\n}\n";
}

// Flattens groups of commands into one expected sequence.
std::vector<Argv> Concat(std::initializer_list<std::vector<Argv>> parts) {
    std::vector<Argv> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Rewinds first, because the checker's writes leave the position at the end of the file.
std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
}

// Commands go through the recording runner, so the script body never runs; the file only needs to
// exist with mode 0755.
void MakeExecutable(const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), 0755);
}

class PrecheckFlowTest : public ::testing::TestWithParam<FlowCase> {
protected:
    std::string Expand(const std::string& text) const {
        // The prefix test maps "@/QuorelPrecheck" to "<test folder>/app dir/QuorelPrecheck" and
        // returns any other text unchanged.
        return text.rfind("@", 0) == 0 ? folder_ + text.substr(1) : text;
    }

    // The fake root starts with run/systemd/system so systemd appears to run; the NoSystemd row
    // removes it.
    void SetUp() override {
        folder_ = dir_.path() + "/" + kFolder;
        fs::create_directories(folder_);
        fs::create_directories(dir_.path() + "/root/run/systemd/system");
        unitDir_ = dir_.path() + "/units";
        context_.exePath = folder_ + "/QuorelPrecheck";
        context_.storePath = dir_.path() + "/registry.db";
        context_.unitDir = unitDir_;
        // Root installs a system unit, any other user a user unit, matching the --user rule of
        // Systemctl.
        context_.systemUnit = geteuid() == 0;
        context_.rootDir = dir_.path() + "/root";
        // Records each pause instead of sleeping.
        context_.sleep = [this](std::chrono::milliseconds pause) { sleeps_.push_back(pause); };
        context_.sessionDisplay = [] { return kSessionDisplay; };
        context_.out = out_;
    }
    // out_ was opened at construction; it is closed here after the test has read it.
    void TearDown() override { std::fclose(out_); }

    void SetStoredValues(const FlowCase& c) {
        platform::Store store;
        ASSERT_EQ(platform::Store::Open(context_.storePath, store), platform::ERROR_SUCCESS);
        RegistryKey key(store, platform::RegistryRoot::LocalMachine, kSettingsKeyPath);
        ASSERT_TRUE(key.IsOpen());
        if (c.storedAppPath) {
            const std::u16string path = Utf8ToUtf16(dir_.path() + "/" + *c.storedAppPath);
            // Stored as UTF-16LE text of the full path under the test folder.
            key.handle().SetValue("AppPath", platform::REG_SZ, Utf16LeBytes(path));
        }
        // Always written, as a 4-byte value in host byte order: 1 becomes 01 00 00 00 on a
        // little-endian machine.
        const uint32_t disabled = c.driversDisabled ? 1 : 0;
        key.handle().SetValue("bDisableDriver", platform::REG_DWORD,
                              {reinterpret_cast<const uint8_t*>(&disabled), sizeof disabled});
    }

    // Answers like the machine would, and records every command.
    platform::RunResult Run(const FlowCase& c, const Argv& argv, const platform::RunOptions& options) {
        // drvcheck64 works on the session's display, whatever the checker's own environment names.
        if (argv.front() == folder_ + "/drvcheck64") {
            EXPECT_EQ(options.environment, kSessionDisplay);
        }
        // Picks between the two closing lines drvcheck64 can report.
        const bool uninstalling = argv.size() > 1 && argv[1] == "-uninstall";
        Argv recorded = argv;
        // Records a path inside this folder with "@" in its place, so "<folder>/drvcheck64"
        // becomes "@/drvcheck64"; system tool paths stay as they are.
        if (recorded.front().rfind(folder_, 0) == 0) recorded.front() = "@" + recorded.front().substr(folder_.size());
        commands_.push_back(recorded);
        platform::RunResult result;
        // Any command not handled below succeeds with no output.
        result.exitCode = 0;
        if (argv.front() == folder_ + "/drvcheck64") {
            // It exits with 0 whatever happened; its closing line tells.
            if (c.driverToolFails)
                result.output = uninstalling ? "the uinput udev rule or the virtual monitor could not be removed\n"
                                             : "the virtual joysticks cannot be made\n";
            else
                result.output = std::string(uninstalling ? drvcheck::kUninstalledLine : drvcheck::kVerifiedLine) + "\n";
        } else if (argv == Argv{folder_ + "/QuorelService", "install"}) {
            // Writes the unit for real, so the test can compare its text afterwards.
            platform::InstallUnit(unitDir_, folder_ + "/QuorelService");
        } else if (argv == Argv{folder_ + "/QuorelService", "uninstall"}) {
            platform::UninstallUnit(unitDir_);
        } else if (argv == kCameraLoad) {
            // The module's folder under the fake root stands for the loaded module, so a later
            // check sees it.
            fs::create_directories(context_.rootDir + "/sys/module/v4l2loopback");
        } else if (argv == kCameraUnload) {
            fs::remove(context_.rootDir + "/sys/module/v4l2loopback");
        } else if (argv == kUfwStatus) {
            // Missing answers as a command that could not be started, the case of ufw not being
            // installed.
            if (c.ufw == UfwState::Missing)
                result = {-1, ENOENT, false, {}};
            else
                result.output = c.ufw == UfwState::Active ? UfwStatus(c.rules) : "Status: inactive\n";
        } else if (argv == kNftTables) {
            result.output = c.nftFilterTable ? "table ip nat\ntable inet filter\n" : "table ip nat\n";
        } else if (argv == kNftChain) {
            result.output = NftChain(c.rules);
        } else if (argv.front() == "/bin/systemctl") {
            // Every systemctl verb answers with the row's code.
            result.exitCode = c.systemctlExit;
        }
        return result;
    }

    // Declared before the members built from its path; the folder is removed with the object.
    test::TempDir dir_;
    std::string folder_;
    std::string unitDir_;
    // Created when the fixture is constructed; the checker writes its output here and ReadAll
    // reads it back.
    std::FILE* out_ = std::tmpfile();
    PrecheckContext context_;
    // Each command the checker ran, in order, with this folder written as "@".
    std::vector<Argv> commands_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

TEST_P(PrecheckFlowTest, RunsTheStepsOfItsCase) {
    const FlowCase& c = GetParam();
    if (c.toolsPresent) {
        MakeExecutable(folder_ + "/drvcheck64");
        MakeExecutable(folder_ + "/QuorelService");
    }
    // A regular file named "file" is used as the store's folder, so the store cannot be created;
    // no values are stored then.
    if (c.storeUnavailable) {
        std::ofstream(dir_.path() + "/file") << "";
        context_.storePath = dir_.path() + "/file/registry.db";
    } else {
        SetStoredValues(c);
    }
    // The unit is in place before the run, so the checker can see which folder's service it names.
    if (c.unitOfThisFolder) {
        ASSERT_TRUE(platform::InstallUnit(unitDir_, folder_ + "/QuorelService").ok());
    } else if (c.storedAppPath) {
        ASSERT_TRUE(platform::InstallUnit(unitDir_, dir_.path() + "/" + kOldFolder + "/QuorelService").ok());
    }
    if (c.cameraLoaded) fs::create_directories(context_.rootDir + "/sys/module/v4l2loopback");
    if (!c.systemd) fs::remove_all(context_.rootDir + "/run/systemd");
    // Set here because it needs the row; c is held by reference, and the row outlives RunPrecheck.
    context_.run = [this, &c](const Argv& argv, const platform::RunOptions& options) { return Run(c, argv, options); };

    EXPECT_EQ(RunPrecheck(c.args, context_), c.expectedExit);

    EXPECT_EQ(commands_, c.expectedCommands);
    EXPECT_EQ(sleeps_, c.expectedSleeps);
    std::string error;
    // Reads the path back through CheckerSettings; rows whose store cannot be opened expect no
    // path.
    const std::optional<std::string> appPath = CheckerSettings(context_.storePath, error).AppPath();
    const std::optional<std::string> expectedAppPath =
        c.expectedAppPath ? std::optional(Expand(*c.expectedAppPath)) : std::nullopt;
    EXPECT_EQ(appPath, expectedAppPath);
    // After a default run with the tools present, the unit must match BuildUnitText byte for byte,
    // whether it was kept, installed or moved.
    if (c.toolsPresent && c.args.empty()) {
        // The unit names this folder's service afterwards.
        std::ifstream unit(unitDir_ + "/QuorelService.service");
        const std::string text((std::istreambuf_iterator<char>(unit)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, platform::BuildUnitText(folder_ + "/QuorelService", geteuid() == 0));
    }
    const std::string printed = ReadAll(out_);
    for (const std::string& line : c.printed)
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
}

// A non-ASCII letter in the path checks the UTF-8 to UTF-16 conversion both ways.
TEST(CheckerSettingsTest, AppPathIsStoredAsTextWithoutTerminator) {
    test::TempDir dir;
    const std::string store = dir.path() + "/registry.db";
    std::string error;
    CheckerSettings settings(store, error);
    ASSERT_TRUE(settings.IsOpen()) << error;
    // A fresh store holds neither value, and reading one gives no path and drivers enabled.
    EXPECT_FALSE(settings.AppPath());
    EXPECT_FALSE(settings.DriversDisabled());
    const std::string path = "/opt/v\u00e4ntric/QuorelPrecheck";
    ASSERT_TRUE(settings.WriteAppPath(path));
    EXPECT_EQ(settings.AppPath(), path);

    platform::Store raw;
    ASSERT_EQ(platform::Store::Open(store, raw), platform::ERROR_SUCCESS);
    RegistryKey key(raw, platform::RegistryRoot::LocalMachine, kSettingsKeyPath);
    platform::RegValue value;
    // Index 0 is AppPath, the only value written to this store.
    ASSERT_EQ(key.handle().EnumValue(0, value), platform::ERROR_SUCCESS);
    EXPECT_EQ(value.type, platform::REG_SZ);
    // Exactly the path's UTF-16LE bytes, with no trailing zero pair.
    EXPECT_EQ(value.data, Utf16LeBytes(Utf8ToUtf16(path)));
}

const std::string kThisPath = std::string("@/QuorelPrecheck");

// FirstRun traces the whole flow from nothing: it verifies the drivers, loads the camera module,
// installs the service and restarts it, finds ufw missing, finds the nft filter table without the
// rules, and adds all four with both pauses. Rows whose unit already names this folder expect
// start instead; MovedFolder uninstalls the old unit before installing. An active ufw settles the
// firewall without any nft query, while a missing or inactive ufw falls through to nft.
INSTANTIATE_TEST_SUITE_P(
    Flows, PrecheckFlowTest,
    ::testing::Values(
        FlowCase{.label = "FirstRun",
                 .nftFilterTable = true,
                 .expectedCommands = Concat({{kDriverVerify, kCameraLoad, kServiceInstall, Systemctl("restart"),
                                              kUfwStatus, kNftTables, kNftChain},
                                             kNftRules}),
                 .expectedAppPath = kThisPath,
                 .expectedSleeps = kRuleSleeps},
        FlowCase{.label = "SameFolder",
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .ufw = UfwState::Active,
                 .rules = Present::All,
                 .expectedCommands = {kDriverVerify, Systemctl("start"), kUfwStatus},
                 .expectedAppPath = kThisPath},
        FlowCase{.label = "FirewallTurnedOnAfterTheFirstRun",
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .ufw = UfwState::Active,
                 .expectedCommands = Concat({{kDriverVerify, Systemctl("start"), kUfwStatus}, kUfwRules}),
                 .expectedAppPath = kThisPath,
                 .expectedSleeps = kRuleSleeps},
        FlowCase{.label = "OnlyTheMissingRulesAreAdded",
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .nftFilterTable = true,
                 .rules = Present::ServiceOnly,
                 .expectedCommands = {kDriverVerify, Systemctl("start"), kUfwStatus, kNftTables, kNftChain,
                                      kNftRules[2], kNftRules[3]},
                 .expectedAppPath = kThisPath,
                 .expectedSleeps = {1000ms}},
        FlowCase{.label = "MovedFolder",
                 .storedAppPath = std::string(kOldFolder) + "/QuorelPrecheck",
                 .ufw = UfwState::Active,
                 .nftFilterTable = true,
                 .expectedCommands = Concat({{kDriverVerify, kCameraLoad, kServiceUninstall, kServiceInstall,
                                              Systemctl("restart"), kUfwStatus},
                                             kUfwRules}),
                 .expectedAppPath = kThisPath,
                 .expectedSleeps = kRuleSleeps},
        FlowCase{.label = "DriversDisabled",
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .driversDisabled = true,
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .expectedCommands = {kDriverUninstall, Systemctl("start"), kUfwStatus, kNftTables},
                 .expectedAppPath = kThisPath,
                 .printed = {"no firewall"}},
        FlowCase{
            .label = "DriversFailButTheServiceRuns",
            .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
            .unitOfThisFolder = true,
            .cameraLoaded = true,
            .driverToolFails = true,
            .expectedCommands = {kDriverVerify, Systemctl("start"), kUfwStatus, kNftTables},
            .expectedAppPath = kThisPath,
            .printed = {"the virtual joysticks cannot be made", "the input devices (uinput) could not be made usable"}},
        FlowCase{.label = "NoSystemd",
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .systemd = false,
                 .expectedExit = 2,
                 .expectedCommands = {kDriverVerify, kUfwStatus, kNftTables},
                 .expectedAppPath = kThisPath,
                 .printed = {"systemd does not run here", "the service could not be started"}},
        FlowCase{.label = "ServiceStartFails",
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .systemctlExit = 1,
                 .expectedExit = 2,
                 .expectedCommands = {kDriverVerify, Systemctl("start"), kUfwStatus, kNftTables},
                 .expectedAppPath = kThisPath,
                 .printed = {"systemctl could not start the service", "the service could not be started"}},
        FlowCase{.label = "Uninstall",
                 .args = {"uninstall"},
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .cameraLoaded = true,
                 .expectedExit = 1,
                 .expectedCommands = {kDriverUninstall, kCameraUnload},
                 .expectedAppPath = kThisPath},
        FlowCase{.label = "UninstallDriverToolFails",
                 .args = {"uninstall"},
                 .storedAppPath = std::string(kFolder) + "/QuorelPrecheck",
                 .driverToolFails = true,
                 .expectedExit = 2,
                 .expectedCommands = {kDriverUninstall},
                 .expectedAppPath = kThisPath,
                 .printed = {"the uinput udev rule or the virtual monitor could not be removed",
                             "the udev rule or the virtual monitor could not be removed"}},
        FlowCase{.label = "UninstallWithoutTools",
                 .args = {"uninstall"},
                 .toolsPresent = false,
                 .expectedExit = 2,
                 .printed = {"Error: load setup tools failed!"}},
        FlowCase{.label = "UnavailableStoreStillAddsTheRules",
                 .storeUnavailable = true,
                 .unitOfThisFolder = true,
                 .cameraLoaded = true,
                 .ufw = UfwState::Active,
                 .expectedCommands = Concat({{kDriverVerify, Systemctl("start"), kUfwStatus}, kUfwRules}),
                 .expectedSleeps = kRuleSleeps,
                 .printed = {"the settings store"}},
        FlowCase{.label = "MissingToolsStillRecordsThePath",
                 .toolsPresent = false,
                 .ufw = UfwState::Inactive,
                 .expectedExit = 2,
                 .expectedCommands = {kUfwStatus, kNftTables},
                 .expectedAppPath = kThisPath,
                 .printed = {"Error: load setup tools failed!", "no firewall", "the service could not be started"}}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vantric::precheck
