/*
 * Resolves registry keys to reg_keys rows, where each key is a row whose parent is its parent
 * key's id and roots have parent 0. Open finds the root row and walks the path segment by segment,
 * optionally inserting missing keys. It keeps only the row id. Every other method runs SQL on that
 * id while holding the connection's recursive mutex, so it joins a Transaction this thread has
 * open or else runs on its own.
 */
#include "platform/store/key.h"

#include <mutex>
#include <vector>

#include "platform/store/connection.h"

namespace vantric::platform {
namespace {

using store_detail::Connection;
using store_detail::Statement;

// Empty segments are dropped: a path like "\Software\\App" followed by a separator gives Software
// and App. An all-separator or empty path gives no parts.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t end = path.find('\\');
        std::string_view part = path.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

// The id of the named child of parent; 0 when there is none or the lookup failed (then
// status holds the error).
int64_t FindChild(const Connection& c, int64_t parent, std::string_view name, int32_t& status) {
    Statement find(c, "SELECT id FROM reg_keys WHERE parent = ? AND name = ?");
    // The comma expression records the error in status and returns 0. status is only written on
    // failure, so callers start it at ERROR_SUCCESS.
    if (!find.ok()) return status = c.Fail("looking up a key"), 0;
    find.Bind(1, parent);
    find.Bind(2, name);
    int rc = find.Step();
    if (rc == SQLITE_ROW) return find.Int(0);
    if (rc != SQLITE_DONE) status = c.Fail("looking up a key");
    return 0;
}

// Walks path below the key `from`; creates missing keys when asked. On success id is the
// key reached.
int32_t Walk(const Connection& c, int64_t from, std::string_view path, bool create, int64_t& id) {
    // An empty path leaves id at from, so the walk reaches the starting key itself.
    id = from;
    for (std::string_view part : SplitPath(path)) {
        int32_t status = ERROR_SUCCESS;
        int64_t child = FindChild(c, id, part, status);
        if (status != ERROR_SUCCESS) return status;
        // From root 1 with A existing as id 5 and B missing, the path "A\B" inserts row (5, "B")
        // when creating, else fails with ERROR_FILE_NOT_FOUND. Inserted keys persist only if the
        // enclosing transaction commits.
        if (child == 0) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            Statement insert(c, "INSERT INTO reg_keys(parent, name) VALUES(?, ?)");
            if (!insert.ok()) return c.Fail("creating a key");
            insert.Bind(1, id);
            insert.Bind(2, part);
            if (insert.Step() != SQLITE_DONE) return c.Fail("creating a key");
            child = sqlite3_last_insert_rowid(c.db);
        }
        id = child;
    }
    return ERROR_SUCCESS;
}

// Runs a statement on one key id (bound as parameter 1) and returns its single count.
int32_t CountOf(const Connection& c, const char* sql, int64_t id, uint32_t& count) {
    Statement stmt(c, sql);
    if (!stmt.ok()) return c.Fail("counting");
    stmt.Bind(1, id);
    if (stmt.Step() != SQLITE_ROW) return c.Fail("counting");
    // The count is narrowed to 32 bits for the Win32-style interface.
    count = static_cast<uint32_t>(stmt.Int(0));
    return ERROR_SUCCESS;
}

}  // namespace

int32_t Key::Open(const Store& store, RegistryRoot root, std::string_view path, bool create, Key& out) {
    // Resetting first leaves out closed on every failure path.
    out = Key();
    // Look first without the write lock, so readers never wait for a writer; take the write
    // lock only when something has to be created.
    for (TransactionKind kind : {TransactionKind::Read, TransactionKind::Write}) {
        Transaction tx(store, kind);
        if (tx.status() != ERROR_SUCCESS) return tx.status();
        const Connection& c = *store.connection();

        int32_t status = ERROR_SUCCESS;
        // Roots are stored as children of the pseudo-parent 0 and are created when the store is
        // set up.
        int64_t rootId = FindChild(c, 0, RootName(root), status);
        if (status != ERROR_SUCCESS) return status;
        if (rootId == 0) return ERROR_FILE_NOT_FOUND;
        int64_t id = 0;
        // The read pass never inserts; only the write pass creates keys.
        int32_t rc = Walk(c, rootId, path, kind == TransactionKind::Write, id);
        // continue destroys the read transaction, rolling it back, before the write transaction
        // begins. The write pass walks again, so keys another writer added in between are found,
        // not duplicated.
        if (rc == ERROR_FILE_NOT_FOUND && create && kind == TransactionKind::Read) continue;
        if (rc != ERROR_SUCCESS) return rc;
        // Even the read pass commits, so its transaction does not end up rolled back.
        if (rc = tx.Commit(); rc != ERROR_SUCCESS) return rc;
        out.store_ = store;
        out.id_ = id;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

int32_t Key::OpenOrCreate(const Store& store, RegistryRoot root, std::string_view path, Key& out) {
    return Open(store, root, path, true, out);
}

int32_t Key::OpenExisting(const Store& store, RegistryRoot root, std::string_view path, Key& out) {
    return Open(store, root, path, false, out);
}

// id_ is 0 for a default-constructed key or after a failed Open.
int32_t Key::Check() const { return IsOpen() ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

int32_t Key::ValueCount(uint32_t& count) const {
    // count is cleared first so a caller sees 0 on any failure.
    count = 0;
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    // The recursive mutex lets this join a Transaction the same thread holds, and it waits while
    // another thread's Transaction is open.
    std::lock_guard lock(store_.connection()->mutex);
    return CountOf(c, "SELECT count(*) FROM reg_values WHERE key_id = ?", id_, count);
}

int32_t Key::EnumValue(uint32_t index, RegValue& out) const {
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    std::lock_guard lock(store_.connection()->mutex);
    // OFFSET counts rows in id order, so deleting a value shifts later indexes: with values of ids
    // 3, 7 and 9, index 1 reads id 7, and after deleting it, index 1 reads id 9.
    Statement stmt(c, "SELECT name, type, data FROM reg_values WHERE key_id = ? ORDER BY id LIMIT 1 OFFSET ?");
    if (!stmt.ok()) return c.Fail("reading a value");
    stmt.Bind(1, id_);
    stmt.Bind(2, static_cast<int64_t>(index));
    int rc = stmt.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return c.Fail("reading a value");
    out.name = stmt.Text(0);
    out.type = static_cast<uint32_t>(stmt.Int(1));
    out.data = stmt.Blob(2);
    return ERROR_SUCCESS;
}

int32_t Key::SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> data) {
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    std::lock_guard lock(store_.connection()->mutex);
    // Updating in place keeps the row id, and so the value's place in the enumeration.
    Statement stmt(c, "INSERT INTO reg_values(key_id, name, type, data) VALUES(?, ?, ?, ?) "
                      "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!stmt.ok()) return c.Fail("writing a value");
    stmt.Bind(1, id_);
    stmt.Bind(2, name);
    // The type is stored as a 64-bit integer and narrowed back to 32 bits by EnumValue.
    stmt.Bind(3, static_cast<int64_t>(type));
    stmt.BindBlob(4, data);
    // If the key row is gone, the foreign key fails and Fail reports ERROR_KEY_DELETED.
    return stmt.Step() == SQLITE_DONE ? ERROR_SUCCESS : c.Fail("writing a value");
}

int32_t Key::DeleteValue(std::string_view name) {
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    std::lock_guard lock(store_.connection()->mutex);
    Statement stmt(c, "DELETE FROM reg_values WHERE key_id = ? AND name = ?");
    if (!stmt.ok()) return c.Fail("deleting a value");
    stmt.Bind(1, id_);
    stmt.Bind(2, name);
    if (stmt.Step() != SQLITE_DONE) return c.Fail("deleting a value");
    // sqlite3_changes counts the rows changed by this connection's last statement. The mutex is
    // held, so no other statement runs in between; zero rows means the name was not there.
    return sqlite3_changes(c.db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

int32_t Key::DeleteAllValues() {
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    std::lock_guard lock(store_.connection()->mutex);
    Statement stmt(c, "DELETE FROM reg_values WHERE key_id = ?");
    if (!stmt.ok()) return c.Fail("deleting the values");
    stmt.Bind(1, id_);
    // A key without values also succeeds.
    return stmt.Step() == SQLITE_DONE ? ERROR_SUCCESS : c.Fail("deleting the values");
}

int32_t Key::SubkeyCount(uint32_t& count) const {
    count = 0;
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    std::lock_guard lock(store_.connection()->mutex);
    return CountOf(c, "SELECT count(*) FROM reg_keys WHERE parent = ?", id_, count);
}

int32_t Key::EnumSubkey(uint32_t index, std::string& name) const {
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    const Connection& c = *store_.connection();
    std::lock_guard lock(store_.connection()->mutex);
    // Subkeys use the same offset-by-index rule as values, so deleting a subkey shifts the index
    // of later ones.
    Statement stmt(c, "SELECT name FROM reg_keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
    if (!stmt.ok()) return c.Fail("reading a subkey");
    stmt.Bind(1, id_);
    stmt.Bind(2, static_cast<int64_t>(index));
    int rc = stmt.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return c.Fail("reading a subkey");
    name = stmt.Text(0);
    return ERROR_SUCCESS;
}

int32_t Key::DeleteSubkey(std::string_view path) {
    if (int32_t rc = Check(); rc != ERROR_SUCCESS) return rc;
    // Without this guard, an empty path would make Walk return this key itself, and the key would
    // delete itself.
    if (SplitPath(path).empty()) return ERROR_INVALID_PARAMETER;
    // The lookup, the child count and the delete run in one transaction, so a subkey cannot appear
    // between the check and the delete.
    Transaction tx(store_);
    if (tx.status() != ERROR_SUCCESS) return tx.status();
    const Connection& c = *store_.connection();

    int64_t target = 0;
    if (int32_t rc = Walk(c, id_, path, false, target); rc != ERROR_SUCCESS) return rc;
    uint32_t children = 0;
    if (int32_t rc = CountOf(c, "SELECT count(*) FROM reg_keys WHERE parent = ?", target, children);
        rc != ERROR_SUCCESS)
        return rc;
    // Only a leaf can be deleted; a key with children reports ERROR_ACCESS_DENIED.
    if (children > 0) return ERROR_ACCESS_DENIED;
    Statement stmt(c, "DELETE FROM reg_keys WHERE id = ?");
    if (!stmt.ok()) return c.Fail("deleting a key");
    stmt.Bind(1, target);
    // The key's values go with it through ON DELETE CASCADE, which works because SetUp turns
    // foreign keys on.
    if (stmt.Step() != SQLITE_DONE) return c.Fail("deleting a key");
    return tx.Commit();
}

}  // namespace vantric::platform
