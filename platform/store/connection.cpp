/*
 * Maps SQLite errors to the store's Win32-style numbers and wraps one prepared statement.
 * Statement binds parameters by index from 1, steps, and copies column results out so they outlive
 * the next step. Exec combines the two for fixed SQL without parameters.
 */
#include "platform/store/connection.h"

#include "base/log.h"
#include "platform/store/registry_types.h"

namespace vantric::platform::store_detail {

Connection::~Connection() {
    // Closing fails with the busy result while a statement on the connection is still unfinalized;
    // that is logged, not retried.
    if (db && sqlite3_close(db) != SQLITE_OK) VLOG_ERROR("store", "closing %s: %s", path.c_str(), sqlite3_errmsg(db));
}

int32_t Connection::Fail(const char* step) const {
    int code = sqlite3_extended_errcode(db);
    VLOG_ERROR("store", "%s failed on %s: %s (%d)", step, path.c_str(), sqlite3_errmsg(db), code);
    // For example, SetValue on a key that another handle has deleted breaks the reg_values foreign
    // key and reports ERROR_KEY_DELETED.
    if (code == SQLITE_CONSTRAINT_FOREIGNKEY) return ERROR_KEY_DELETED;
    // The low byte of an extended code is its primary code, so every read-only or permission
    // variant maps to ERROR_ACCESS_DENIED.
    if ((code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_PERM) return ERROR_ACCESS_DENIED;
    return ERROR_REGISTRY_IO_FAILED;
}

int32_t Connection::Exec(const char* sql) const {
    Statement stmt(*this, sql);
    if (!stmt.ok()) return Fail(sql);
    int rc = stmt.Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : Fail(sql);
}

Statement::Statement(const Connection& connection, const char* sql) {
    // On failure ok() is false afterwards, and the caller reports the error through
    // Connection::Fail.
    if (sqlite3_prepare_v2(connection.db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::Bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::BindBlob(int index, std::span<const uint8_t> data) {
    // A null pointer would bind SQL NULL; an empty value is an empty blob.
    if (data.empty())
        sqlite3_bind_zeroblob(stmt_, index, 0);
    else
        sqlite3_bind_blob(stmt_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
}

int Statement::Step() { return sqlite3_step(stmt_); }

int64_t Statement::Int(int column) { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Text(int column) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The length is read after the text pointer so it measures the text as returned; SQL NULL
    // gives an empty string.
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
}

std::vector<uint8_t> Statement::Blob(int column) {
    auto data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob, so an empty value and NULL both come
    // back empty.
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

}  // namespace vantric::platform::store_detail
