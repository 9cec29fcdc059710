/*
 * Tests Transaction on a Store: uncommitted changes roll back when the transaction is destroyed,
 * an inner transaction rolls back on its own, and a second connection sees only committed work
 * while its writes wait. A write from another thread must stay outside a transaction held open by
 * its owner, and several processes must be able to write the same file without losing values. Each
 * test starts from a fresh file holding key T, created in SetUp.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/key.h"
#include "platform/store/store.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns an empty set when the key is missing, so a rolled-back key and a key without values look
// alike.
std::set<std::string> ValueNames(const Store& store, std::string_view path) {
    Key key;
    std::set<std::string> names;
    if (Key::OpenExisting(store, RegistryRoot::LocalMachine, path, key) != ERROR_SUCCESS) return names;
    RegValue value;
    for (uint32_t i = 0; key.EnumValue(i, value) == ERROR_SUCCESS; ++i) names.insert(value.name);
    return names;
}

class StoreTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Store::Open(path_, store_), ERROR_SUCCESS);
        ASSERT_EQ(Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, "T", key_), ERROR_SUCCESS);
    }

    test::TempDir dir_;
    // Members initialize in declaration order, so dir_ exists before path_ is built from it.
    std::string path_ = dir_.path() + "/registry.db";
    Store store_;
    Key key_;
};

TEST_F(StoreTransactionTest, UncommittedChangesRollBack) {
    {
        // Commit is never called, so leaving the block must undo both the value and the new
        // subkey.
        Transaction tx(store_);
        ASSERT_EQ(tx.status(), ERROR_SUCCESS);
        ASSERT_EQ(key_.SetValue("a", REG_BINARY, Bytes{1}), ERROR_SUCCESS);
        Key created;
        ASSERT_EQ(Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, "T\\New", created), ERROR_SUCCESS);
    }
    EXPECT_TRUE(ValueNames(store_, "T").empty());
    Key gone;
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "T\\New", gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreTransactionTest, NestedTransactionRollsBackAlone) {
    Transaction outer(store_);
    ASSERT_EQ(key_.SetValue("outer", REG_BINARY, Bytes{1}), ERROR_SUCCESS);
    {
        // inner ends without Commit and drops only its own value; kept commits into outer, so
        // outer's commit keeps both outer and kept.
        Transaction inner(store_);
        ASSERT_EQ(inner.status(), ERROR_SUCCESS);
        ASSERT_EQ(key_.SetValue("inner", REG_BINARY, Bytes{1}), ERROR_SUCCESS);
    }
    {
        Transaction kept(store_);
        ASSERT_EQ(key_.SetValue("kept", REG_BINARY, Bytes{1}), ERROR_SUCCESS);
        ASSERT_EQ(kept.Commit(), ERROR_SUCCESS);
    }
    ASSERT_EQ(outer.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(store_, "T"), (std::set<std::string>{"outer", "kept"}));
}

TEST_F(StoreTransactionTest, SecondConnectionSeesOnlyCommittedChangesAndWaitsToWrite) {
    Store other;
    ASSERT_EQ(Store::Open(path_, other), ERROR_SUCCESS);
    Key otherKey;
    ASSERT_EQ(Key::OpenExisting(other, RegistryRoot::LocalMachine, "T", otherKey), ERROR_SUCCESS);

    auto tx = std::make_unique<Transaction>(store_);
    ASSERT_EQ(key_.SetValue("first", REG_BINARY, Bytes{1}), ERROR_SUCCESS);
    // The uncommitted value is not visible to the other connection.
    EXPECT_TRUE(ValueNames(other, "T").empty());

    // The other connection's write waits (busy timeout) until the transaction ends.
    auto write = std::async(std::launch::async, [&] { return otherKey.SetValue("second", REG_BINARY, Bytes{2}); });
    // Not finishing within 200 ms shows that the write is blocked rather than failed.
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_EQ(tx->Commit(), ERROR_SUCCESS);
    // The committed transaction is destroyed before the blocked write's result is collected.
    tx.reset();
    EXPECT_EQ(write.get(), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(other, "T"), (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(ValueNames(store_, "T"), (std::set<std::string>{"first", "second"}));
}

TEST_F(StoreTransactionTest, AnotherThreadsWriteNeverLandsInsideATransaction) {
    std::promise<void> begun;
    std::promise<void> release;
    std::thread owner([&] {
        Transaction tx(store_);
        // The result goes unchecked; this value is dropped anyway when the transaction ends
        // without Commit.
        key_.SetValue("dropped", REG_BINARY, Bytes{1});
        begun.set_value();
        release.get_future().wait();
    });
    begun.get_future().wait();
    // Started only after begun is set, so the transaction is already open when this write is
    // issued; it must survive the rollback that follows.
    auto write = std::async(std::launch::async, [&] { return key_.SetValue("kept", REG_BINARY, Bytes{1}); });
    release.set_value();
    owner.join();
    EXPECT_EQ(write.get(), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(store_, "T"), std::set<std::string>{"kept"});
}

// Writes args[2] values named args[1]<i> under T, each change its own transaction.
VANTRIC_CHILD_ROLE(store_writer) {
    Store store;
    Key key;
    // args are the database path, a name prefix and a count; exit codes 2 to 4 tell which step
    // failed.
    if (Store::Open(args.at(0), store) != ERROR_SUCCESS) return 2;
    if (Key::OpenOrCreate(store, RegistryRoot::LocalMachine, "T", key) != ERROR_SUCCESS) return 3;
    int count = std::stoi(args.at(2));
    for (int i = 0; i < count; ++i)
        if (key.SetValue(args.at(1) + std::to_string(i), REG_DWORD, Bytes{1, 0, 0, 0}) != ERROR_SUCCESS) return 4;
    return 0;
}

TEST_F(StoreTransactionTest, SeveralProcessesWriteTheSameFile) {
    constexpr int kCount = 200;
    test::ChildProcess first("store_writer", {path_, "p", std::to_string(kCount)});
    test::ChildProcess second("store_writer", {path_, "q", std::to_string(kCount)});
    for (int i = 0; i < kCount; ++i) {
        // Each parent value gets its own short transaction, so the two children can write in
        // between.
        Transaction tx(store_);
        ASSERT_EQ(tx.status(), ERROR_SUCCESS);
        ASSERT_EQ(key_.SetValue("r" + std::to_string(i), REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
        ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    // Three writers with 200 distinct names each: 600 values show that no write was lost while the
    // processes shared the file.
    EXPECT_EQ(ValueNames(store_, "T").size(), 3u * kCount);
}

}  // namespace
}  // namespace vantric::platform
