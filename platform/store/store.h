// The registry store: keys, subkeys and typed values in one SQLite file, shared by several
// processes (WAL, synchronous=FULL, a busy timeout). The file may hold secrets: it is created
// 0600 in a folder created 0700.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/store/registry_types.h"

namespace vantric::platform {

namespace store_detail {
struct Connection;
}

// A handle on one open store file; copies share the connection. A default-constructed
// Store is not open, and every operation on it fails with ERROR_INVALID_HANDLE.
class Store {
public:
    Store() = default;

    // Opens the store file at path, creating it and its folder when missing.
    static int32_t Open(const std::string& path, Store& out);
    // Opens the store at RuntimeConfig::Get().StorePath() once per process and hands out
    // that handle afterwards.
    static int32_t OpenDefault(Store& out);

    bool IsOpen() const { return connection_ != nullptr; }
    const std::string& path() const;

    const std::shared_ptr<store_detail::Connection>& connection() const { return connection_; }

private:
    std::shared_ptr<store_detail::Connection> connection_;
};

enum class TransactionKind {
    Write,  // takes the file's write lock at once (waiting up to the busy timeout)
    Read,   // a consistent snapshot that never waits for writers; must not write
};

// One atomic change, or one consistent read. Begun by the constructor; rolled back by the
// destructor unless Commit() succeeded. Transactions nest (the inner ones become savepoints).
// While one is open, other threads using the same Store wait for it.
class Transaction {
public:
    explicit Transaction(const Store& store, TransactionKind kind = TransactionKind::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // ERROR_SUCCESS when the transaction was begun.
    int32_t status() const { return status_; }
    int32_t Commit();

private:
    void Rollback();

    std::shared_ptr<store_detail::Connection> connection_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool nested_ = false;
    bool active_ = false;
    int32_t status_ = ERROR_INVALID_HANDLE;
};

}  // namespace vantric::platform
