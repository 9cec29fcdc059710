// Cold start and memory of Vantric against the smallest Qt tray program, on a private Xvfb
// display with a tray host (trayer) and the real QuorelService running.
//
// app_start_bench [runs]: each run starts both programs afresh, alternating. Start time is
// from the start of the process until its tray icon is docked in the tray host, and for
// Vantric also until it has loaded the settings from the service ("start-up requests done"
// in its log); the time to the docked icon alone is reported too. Memory is the resident set one second after that,
// when the shared libraries the process has mapped are also counted. Vantric runs as autostart starts it ("silent": the
// tray only, no window).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime_config.h"
#include "bench/app/tray_watch.h"
#include "bench/screen/bench_stats.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/program_process.h"
#include "tests/support/running_service.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 60s;

struct Sample {
    double trayMs = 0;   // until the tray icon was docked
    double startMs = 0;  // until the icon was docked and, for Vantric, the settings were loaded
    double rssMiB = 0;
    double libraries = 0;
};

double ResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// Distinct shared objects (".so" files) in the process's mappings.
double MappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            files.insert(line.substr(slash));
    }
    return static_cast<double>(files.size());
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Starts the program, waits until it is up (`ready`), then measures and ends it.
bool Measure(const std::string& path, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& log, TrayWatch& tray,
             const std::string& readyLine, Sample& sample) {
    if (!WaitFor([&] { return tray.DockedIcons() == 0; }, 10s)) {
        std::fprintf(stderr, "a tray icon of an earlier run is still docked\n");
        return false;
    }
    const auto start = Clock::now();
    auto elapsedMs = [start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    test::ProgramProcess program(path, args, env, log);
    const bool up = WaitFor(
        [&] {
            if (sample.trayMs == 0 && tray.DockedIcons() > 0) sample.trayMs = elapsedMs();
            return sample.trayMs > 0 && (readyLine.empty() || program.Log().find(readyLine) != std::string::npos);
        },
        kStartLimit);
    sample.startMs = elapsedMs();
    if (!up) {
        std::fprintf(stderr, "%s did not come up:\n%s\n", path.c_str(), program.Log().c_str());
        return false;
    }
    std::this_thread::sleep_for(1s);
    sample.rssMiB = ResidentMiB(program.pid());
    sample.libraries = MappedLibraries(program.pid());
    program.Kill(SIGKILL);
    program.WaitForExit(10s);
    return true;
}

void Report(const char* what, const std::vector<Sample>& app, const std::vector<Sample>& baseline,
            double Sample::*field, const char* unit) {
    std::vector<double> a, b;
    for (const Sample& s : app) a.push_back(s.*field);
    for (const Sample& s : baseline) b.push_back(s.*field);
    const double ma = Summarise(a).median, mb = Summarise(b).median;
    std::printf("%-24s Vantric %8.1f %s (min %.1f)   tray program %8.1f %s (min %.1f)   ratio %.2f\n", what, ma, unit,
                *std::min_element(a.begin(), a.end()), mb, unit, *std::min_element(b.begin(), b.end()), ma / mb);
}

int Run(int runs) {
    test::UsePrivateRuntimeDir();
    const std::string display = test::SharedXvfbDisplay();
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    test::TempDir root;
    std::map<std::string, std::string> env = test::EnvironmentMap();
    env["DISPLAY"] = display;
    env["QT_QPA_PLATFORM"] = "xcb";
    // No session bus: Qt docks its icon in the XEmbed tray host.
    env["DBUS_SESSION_BUS_ADDRESS"] = "";
    env["QUOREL_RUNTIME_DIR"] = RuntimeConfig::Get().runtimeDir;
    env["HOME"] = root.path() + "/home";
    env["XDG_CONFIG_HOME"] = root.path() + "/home/.config";
    env["XDG_DATA_HOME"] = root.path() + "/home/.local/share";

    TrayWatch tray(display);
    if (!tray.ok()) return 1;
    test::ProgramProcess trayer("/usr/bin/trayer",
                                {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"}, env,
                                root.path() + "/trayer.log");
    if (!WaitFor([&] { return tray.TrayHostRunning(); }, 10s)) {
        std::fprintf(stderr, "trayer did not take the system tray:\n%s\n", trayer.Log().c_str());
        return 1;
    }
    test::ServiceSetup setup;
    setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    test::RunningService service(std::move(setup));
    if (!service.WaitUntilReady(30s)) {
        std::fprintf(stderr, "the service did not come up\n");
        return 1;
    }

    std::vector<Sample> app, baseline;
    for (int i = 0; i < runs; ++i) {
        Sample a, b;
        if (!Measure(TRAY_BASELINE_EXE, {}, env, root.path() + "/baseline.log", tray, {}, b)) return 1;
        if (!Measure(VANTRIC_EXE, {"silent"}, env, root.path() + "/vantric-" + std::to_string(i) + ".log", tray,
                     "start-up requests done", a)) {
            return 1;
        }
        baseline.push_back(b);
        app.push_back(a);
        std::printf("run %d: Vantric %.0f ms %.1f MiB, tray program %.0f ms %.1f MiB\n", i + 1, a.startMs, a.rssMiB,
                    b.startMs, b.rssMiB);
    }
    std::printf("\nmedian of %d runs (goal: ratio <= 1.5)\n", runs);
    Report("start to tray icon", app, baseline, &Sample::trayMs, "ms ");
    Report("start to tray (+settings)", app, baseline, &Sample::startMs, "ms ");
    Report("resident memory", app, baseline, &Sample::rssMiB, "MiB");
    Report("shared libraries mapped", app, baseline, &Sample::libraries, "   ");
    return 0;
}

}  // namespace
}  // namespace vantric::bench

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    return vantric::bench::Run(runs);
}
