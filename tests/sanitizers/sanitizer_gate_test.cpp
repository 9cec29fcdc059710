// The sanitizer builds run every test with the options and suppressions ctest sets
// (tests/sanitizers/*.supp). Each case here runs a child with that same environment and a
// fault of ours in it: a race through a C library call, a race in a callback GLib runs, a
// thread started in such a callback and never joined, a block allocated through GLib or SDL
// that our code forgets. Each must be reported; what the suppressions drop must stay inside
// the libraries.
#include <SDL.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "base/queue_handover.h"
#include "tests/support/child_process.h"

namespace {

using vantric::test::ChildProcess;
using vantric::test::EnvironmentMap;
using vantric::test::TempDir;

#if defined(__SANITIZE_THREAD__)
constexpr const char* kOptionsVariable = "TSAN_OPTIONS";
#else
constexpr const char* kOptionsVariable = "ASAN_OPTIONS";
#endif

struct ChildReport {
    int exitCode = -1;
    std::string text;  // every report file the sanitizer wrote
};

// Runs `role` with ctest's sanitizer options, the reports written to files in a folder of
// its own.
ChildReport RunRole(const std::string& role) {
    TempDir folder;
    const auto env = EnvironmentMap();
    const auto found = env.find(kOptionsVariable);
    std::string options = found == env.end() ? "" : found->second + ":";
    options += "log_path=" + folder.path() + "/report";
    ChildProcess child(role, {}, {{kOptionsVariable, options}});
    ChildReport report;
    report.exitCode = child.Wait();
    if (DIR* dir = ::opendir(folder.path().c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, "report", 6) != 0) continue;
            std::ifstream file(folder.path() + "/" + entry->d_name);
            std::ostringstream text;
            text << file.rdbuf();
            report.text += text.str();
        }
        ::closedir(dir);
    }
    return report;
}

// A role run and what must come of it: a report that names a frame (or a variable) of ours,
// or no report at all.
struct GateCase {
    const char* role;
    bool reported;
    const char* frameOfOurs;
};

void ExpectReports(std::span<const GateCase> cases, const std::string& reportTitle) {
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.role);
        const ChildReport report = RunRole(c.role);
        if (c.reported) {
            EXPECT_NE(report.exitCode, 0);
            EXPECT_NE(report.text.find(reportTitle), std::string::npos) << report.text;
            EXPECT_NE(report.text.find(c.frameOfOurs), std::string::npos) << report.text;
        } else {
            EXPECT_EQ(report.exitCode, 0);
            EXPECT_EQ(report.text, "");
        }
    }
}

// Runs a GLib main loop on its own thread until `Stop`.
class GlibLoopThread {
public:
    GlibLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~GlibLoopThread() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    GMainContext* context() const { return context_; }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

#if defined(__SANITIZE_THREAD__)

char g_sharedBlock[256];
size_t g_blockSize = sizeof g_sharedBlock;  // not a constant, so the copy stays a library call

VANTRIC_CHILD_ROLE(race_through_a_library_call) {
    const char source[256] = {1};
    std::thread writer([&] { std::memcpy(g_sharedBlock, source, g_blockSize); });
    std::memset(g_sharedBlock, 2, g_blockSize);
    writer.join();
    return 0;
}

int g_countedInCallback = 0;

VANTRIC_CHILD_ROLE(race_in_a_glib_callback) {
    std::atomic<bool> ran{false};
    {
        GlibLoopThread loop;
        g_main_context_invoke(
            loop.context(),
            [](gpointer flag) -> gboolean {
                ++g_countedInCallback;
                static_cast<std::atomic<bool>*>(flag)->store(true);
                return G_SOURCE_REMOVE;
            },
            &ran);
        ++g_countedInCallback;
        while (!ran.load()) std::this_thread::yield();
    }
    return 0;
}

struct HandedOverWork {
    int value = 0;
};

// Work made on one thread, handed through GLib's queue as our code hands it, run and freed on
// the loop's thread, GLib's own blocks made and freed on both: nothing to report.
VANTRIC_CHILD_ROLE(glib_hand_over) {
    std::atomic<int> done{0};
    {
        GlibLoopThread loop;
        for (int i = 0; i < 200; ++i) {
            auto* work = new HandedOverWork{i};
            vantric::HandOver(work);
            g_main_context_invoke_full(
                loop.context(), G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    vantric::TakeOver(data);
                    auto* work = static_cast<HandedOverWork*>(data);
                    work->value += 1;
                    return G_SOURCE_REMOVE;
                },
                work, [](gpointer data) { delete static_cast<HandedOverWork*>(data); });
            g_free(g_strdup_printf("%d", i));
        }
        done = 1;
    }
    return done.load() == 1 ? 0 : 1;
}

std::thread* g_forgottenThread = nullptr;
std::atomic<bool> g_forgottenThreadRan{false};

void StartForgottenThread() {
    g_forgottenThread = new std::thread([] { g_forgottenThreadRan = true; });
}

// A thread of ours started from a callback GLib runs (its creation stack ends in GLib's
// frame) ends and is never joined; the sanitizer looks for such threads as the process ends.
VANTRIC_CHILD_ROLE(thread_forgotten_in_a_glib_callback) {
    {
        GlibLoopThread loop;
        g_main_context_invoke(
            loop.context(),
            [](gpointer) -> gboolean {
                StartForgottenThread();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        while (!g_forgottenThreadRan.load()) std::this_thread::yield();
    }
    return 0;
}

TEST(SanitizerGateTest, OurRacesAreReportedAndLibraryHandOversAreNot) {
    const GateCase cases[] = {
        {"race_through_a_library_call", true, "ChildRole_race_through_a_library_call"},
        {"race_in_a_glib_callback", true, "g_countedInCallback"},
        {"glib_hand_over", false, ""},
    };
    ExpectReports(cases, "ThreadSanitizer: data race");
}

TEST(SanitizerGateTest, OurThreadsLeftUnjoinedAreReported) {
    const GateCase cases[] = {
        {"thread_forgotten_in_a_glib_callback", true, "StartForgottenThread"},
    };
    ExpectReports(cases, "ThreadSanitizer: thread leak");
}

#else  // AddressSanitizer with LeakSanitizer

void* volatile g_lastBlock = nullptr;

// Allocates through the library, then forgets the only pointer.
VANTRIC_CHILD_ROLE(forgotten_glib_block) {
    g_lastBlock = g_malloc(512);
    g_lastBlock = nullptr;
    return 0;
}

VANTRIC_CHILD_ROLE(forgotten_sdl_surface) {
    g_lastBlock = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    g_lastBlock = nullptr;
    return 0;
}

// A block handed to GLib's loop thread and freed there: nothing leaks.
VANTRIC_CHILD_ROLE(glib_hand_over) {
    GlibLoopThread loop;
    g_main_context_invoke_full(
        loop.context(), G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
        g_strdup("handed over"), g_free);
    return 0;
}

TEST(SanitizerGateTest, BlocksWeForgetAreReportedWhateverAllocatedThem) {
    const GateCase cases[] = {
        {"forgotten_glib_block", true, "ChildRole_forgotten_glib_block"},
        {"forgotten_sdl_surface", true, "ChildRole_forgotten_sdl_surface"},
        {"glib_hand_over", false, ""},
    };
    ExpectReports(cases, "LeakSanitizer: detected memory leaks");
}

#endif

}  // namespace
