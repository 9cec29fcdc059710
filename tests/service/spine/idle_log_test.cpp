// The log of a service with nothing to do: the default (unconfigured) cloud hosts, no desktop
// session, no phone. It says once what it is and what it lacks, and then nothing more.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/spine/spine_support.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesWithoutTimes(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
}

TEST(IdleServiceLogTest, AnIdleServiceWritesAFewLinesOnceAndThenNothing) {
    TempDir root;
    for (const char* d : {"/run", "/data", "/bin"}) fs::create_directories(root.path() + d);
    PrepareExeFolder(root.path() + "/bin", SPINE_CHANNEL_LIB);
    const std::string log = root.path() + "/service.log";
    NotifyListener listener(root.path() + "/notify");
    ServiceProcess service(root.path() + "/bin", root.path() + "/run", root.path() + "/data", root.path() + "/notify",
                           {}, {{"QUOREL_API_HOST", ""}, {"QUOREL_API_HOST_CN", ""}, {"QUOREL_LOG_LEVEL", "info"}},
                           log);
    ASSERT_TRUE(listener.WaitFor("READY=1", 30000));
    // Past the first retry of the cloud check-in (every 30 s).
    std::this_thread::sleep_for(std::chrono::seconds(35));
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(10000), 0);

    const std::vector<std::string> lines = LinesWithoutTimes(log);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    EXPECT_LE(lines.size(), 12u) << text;
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size()) << "a line repeats:\n" << text;
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("error", 0), 0u) << line;
        EXPECT_EQ(line.find("check-in failed"), std::string::npos) << line;
    }
    // What an administrator needs: the cloud is off, and no desktop is served.
    EXPECT_NE(text.find("no cloud service is configured"), std::string::npos) << text;
    EXPECT_NE(text.find("no desktop session to serve"), std::string::npos) << text;
}

}  // namespace
}  // namespace vantric::test
