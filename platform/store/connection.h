// Inside the registry store: the shared SQLite connection and a prepared-statement wrapper.
// Not for use outside platform/store.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::platform::store_detail {

// One connection, shared by every handle opened on it. The recursive mutex serialises its
// users; a transaction holds it until it ends, so another thread's change never lands inside
// it. The owning thread re-enters it for the statements of the transaction.
struct Connection {
    sqlite3* db = nullptr;
    std::recursive_mutex mutex;
    std::string path;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Logs the connection's last SQLite error for the named step and returns the store's
    // error number for it.
    int32_t Fail(const char* step) const;
    // Runs a statement without parameters or result rows.
    int32_t Exec(const char* sql) const;
};

class Statement {
public:
    Statement(const Connection& connection, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void Bind(int index, int64_t value);
    void Bind(int index, std::string_view text);
    void BindBlob(int index, std::span<const uint8_t> data);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    int64_t Int(int column);
    std::string Text(int column);
    std::vector<uint8_t> Blob(int column);

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace vantric::platform::store_detail
