/*
 * Checks that a save stays whole when its process dies: a child role saves two records
 * alternately, and the tests either kill it after a random delay or load repeatedly while it runs.
 * SetUp first records what each variant looks like after a save and a load on a store of its own.
 * StoredVariant can then name the whole variant a load returns, or give -1 for a failed load or
 * one that matches neither.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "common/settings/settings_store.h"
#include "tests/common/settings/settings_test_support.h"
#include "tests/support/child_process.h"

namespace vantric {
namespace {

using namespace platform;

// Saves the two variants alternately until killed.
VANTRIC_CHILD_ROLE(settings_saver) {
    Store store;
    if (Store::Open(args.at(0), store) != ERROR_SUCCESS) return 2;
    const SettingsRecord records[2] = {test::FilledRecord(0), test::FilledRecord(1)};
    // Exit codes 2 and 3 tell an open failure from a failed save. Otherwise the loop runs until
    // the process is killed.
    for (unsigned i = 0;; ++i)
        if (SaveSettings(records[i % 2], store) != 1) return 3;
}

class SettingsCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What each variant looks like after a save and a load on a store of its own.
        for (int v = 0; v < 2; ++v) {
            test::TempDir dir;
            Store store;
            ASSERT_EQ(Store::Open(dir.path() + "/registry.db", store), ERROR_SUCCESS);
            ASSERT_EQ(SaveSettings(test::FilledRecord(v), store), 1);
            InitSettingsRecord(expected_[v]);
            ASSERT_EQ(LoadSettings(expected_[v], store), 0);
        }
        ASSERT_EQ(Store::Open(path_, store_), ERROR_SUCCESS);
        // The shared store holds variant 0 before any saver starts, so a load never finds it
        // empty.
        ASSERT_EQ(SaveSettings(test::FilledRecord(0), store_), 1);
    }

    // 0 or 1 for the variant the store holds, -1 for anything else.
    int StoredVariant(const Store& store) {
        SettingsRecord loaded;
        InitSettingsRecord(loaded);
        if (LoadSettings(loaded, store) != 0) return -1;
        for (int v = 0; v < 2; ++v)
            if (test::SameStoredFields(loaded, expected_[v])) return v;
        return -1;
    }

    test::TempDir dir_;
    // Declared after dir_ because it is built from dir_'s path, and members initialize in
    // declaration order.
    std::string path_ = dir_.path() + "/registry.db";
    Store store_;
    SettingsRecord expected_[2];
};

TEST_F(SettingsCrashTest, KilledSaverLeavesOneWholeRecord) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMs(5, 120);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        test::ChildProcess saver("settings_saver", {path_});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        saver.Kill(SIGKILL);
        // Expecting 128 plus the signal number proves the kill ended the saver, possibly mid-save,
        // rather than an early return with 2 or 3.
        ASSERT_EQ(saver.Wait(), 128 + SIGKILL);

        Store fresh;
        ASSERT_EQ(Store::Open(path_, fresh), ERROR_SUCCESS);
        EXPECT_NE(StoredVariant(fresh), -1);
    }
}

TEST_F(SettingsCrashTest, LoadingWhileAnotherProcessSavesAlwaysSucceeds) {
    test::ChildProcess saver("settings_saver", {path_});
    int seen[2] = {0, 0};
    for (int i = 0; i < 150; ++i) {
        int variant = StoredVariant(store_);
        ASSERT_NE(variant, -1) << "load " << i;
        ++seen[variant];
    }
    saver.Kill(SIGKILL);
    EXPECT_EQ(saver.Wait(), 128 + SIGKILL);
    EXPECT_GT(seen[0] + seen[1], 0);
}

}  // namespace
}  // namespace vantric
