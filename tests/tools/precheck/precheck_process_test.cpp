// The checker with real processes: an install folder whose name a shell would split and run
// reaches the programs of that folder as one literal path, and the firewall rules land in the
// nftables rule set of a private network namespace.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/run_command.h"
#include "tests/support/child_process.h"
#include "tools/precheck/checker_settings.h"
#include "tools/precheck/firewall_rules.h"
#include "tools/precheck/precheck.h"

namespace vantric::precheck {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

constexpr int kSkipExit = 77;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The calls argv_recorder logged: NUL-terminated arguments, an empty one after each call.
std::vector<Argv> RecordedCalls(const std::string& log) {
    std::vector<Argv> calls(1);
    const std::string text = ReadFile(log);
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        if (end == start) {
            calls.emplace_back();
            continue;
        }
        calls.back().push_back(text.substr(start, end - start));
    }
    calls.pop_back();
    return calls;
}

TEST(PrecheckProcessTest, InstallFolderReachesItsProgramsAsOneLiteralPath) {
    test::TempDir dir;
    const std::string folder = dir.path() + "/in stall \"quoted\" 'single' $(touch injected) `touch injected`; a&b|c";
    ASSERT_TRUE(fs::create_directories(folder));
    for (const char* program : {"drvcheck64", "QuorelService"})
        fs::copy_file(VANTRIC_ARGV_RECORDER, folder + "/" + program);
    fs::create_directories(dir.path() + "/root/sys/module/v4l2loopback");

    PrecheckContext context;
    context.exePath = folder + "/QuorelPrecheck";
    context.storePath = dir.path() + "/registry.db";
    context.unitDir = dir.path() + "/units";
    context.rootDir = dir.path() + "/root";
    std::FILE* out = std::tmpfile();
    context.out = out;
    context.sleep = [](std::chrono::milliseconds) {};
    std::vector<Argv> systemCommands;
    // The programs of the install folder run for real; the system's are only recorded.
    context.run = [&](const Argv& argv, const platform::RunOptions& options) {
        if (argv.front().rfind(folder + "/", 0) == 0) return platform::RunCommand(argv, options);
        systemCommands.push_back(argv);
        return platform::RunResult{-1, ENOENT, false, {}};
    };

    // The stand-in writes no unit: the service cannot be started.
    EXPECT_EQ(RunPrecheck({}, context), 2);
    std::fclose(out);

    const std::vector<Argv> expected = {{folder + "/drvcheck64"}, {folder + "/QuorelService", "install"}};
    EXPECT_EQ(RecordedCalls(folder + "/argv.log"), expected);
    EXPECT_FALSE(fs::exists(dir.path() + "/injected"));
    EXPECT_FALSE(fs::exists(folder + "/injected"));
    EXPECT_FALSE(fs::exists("/injected"));
    std::string error;
    EXPECT_EQ(CheckerSettings(context.storePath, error).AppPath(), context.exePath);
    // No system program carries the folder.
    for (const Argv& argv : systemCommands)
        for (const std::string& word : argv) EXPECT_EQ(word.find(folder), std::string::npos) << word;
}

// In a network namespace of its own: with no inet filter table there is no firewall; with
// one, the rules are added to its input chain. The listing goes to the file in args[0].
VANTRIC_CHILD_ROLE(nft_in_private_namespace) {
    if (geteuid() != 0 || access(kNft, X_OK) != 0 || unshare(CLONE_NEWNET) != 0) return kSkipExit;
    // ufw, when installed, must not answer for this namespace.
    const ProcessRunner run = [](const Argv& argv, const platform::RunOptions& options) {
        if (argv.front() == kUfw) return platform::RunResult{-1, ENOENT, false, {}};
        return platform::RunCommand(argv, options);
    };
    if (DetectFirewall(run).kind != Firewall::None) return 2;
    if (platform::RunCommand({kNft, "add", "table", "inet", "filter"}).exitCode != 0 ||
        platform::RunCommand(
            {kNft, "add", "chain", "inet", "filter", "input", "{ type filter hook input priority 0; policy drop; }"})
                .exitCode != 0)
        return 3;
    if (DetectFirewall(run).kind != Firewall::Nftables) return 4;

    PrecheckContext context;
    context.run = run;
    std::vector<std::chrono::milliseconds> sleeps;
    context.sleep = [&](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
    std::FILE* out = std::tmpfile();
    context.out = out;
    AddFirewallRules(context);
    std::fclose(out);
    if (sleeps.size() != 2) return 5;
    platform::RunOptions capture;
    capture.captureOutput = true;
    const platform::RunResult listing =
        platform::RunCommand({kNft, "list", "chain", "inet", "filter", "input"}, capture);
    std::ofstream(args.at(0)) << listing.output;
    return listing.exitCode == 0 ? 0 : 6;
}

TEST(PrecheckProcessTest, NftablesRulesLandInTheInputChain) {
    test::TempDir dir;
    const std::string listing = dir.path() + "/listing";
    test::ChildProcess child("nft_in_private_namespace", {listing});
    const int code = child.Wait();
    if (code == kSkipExit) GTEST_SKIP() << "needs root, nft and a network namespace of its own";
    ASSERT_EQ(code, 0);
    const std::string text = ReadFile(listing);
    for (const char* rule : {"tcp dport { 28451, 28452, 28453, 28459 } accept comment \"QuorelService\"",
                             "udp dport { 26760, 27679, 28451 } accept comment \"QuorelService\"",
                             "tcp dport { 28454, 28460 } accept comment \"QuorelPlayer\"",
                             "udp dport { 28454, 28455, 28457 } accept comment \"QuorelPlayer\""})
        EXPECT_NE(text.find(rule), std::string::npos) << rule << "\n" << text;
}

}  // namespace
}  // namespace vantric::precheck
