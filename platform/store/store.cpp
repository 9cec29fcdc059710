/*
 * Opens the registry store's SQLite file and provides the transactions Key relies on. Open makes
 * the folders and a 0600 file, opens the file in serialized mode, and SetUp switches it to WAL
 * with full sync and foreign keys. SetUp then creates both tables and the root key inside one
 * write transaction. OpenDefault keeps one process-wide Store for the configured path. A
 * Transaction holds the connection's recursive mutex for its lifetime, and it becomes a savepoint
 * when this thread already has one open.
 */
#include "platform/store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/log.h"
#include "base/runtime_config.h"
#include "platform/store/connection.h"

namespace vantric::platform {
namespace {

// While another process holds the lock, a statement retries for up to 5000 ms before returning a
// busy error.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema[] = {
    // Roots have parent 0. Row ids grow, so ordering by id is creation order.
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " UNIQUE(parent, name))",
    "CREATE TABLE IF NOT EXISTS reg_values("
    " id INTEGER PRIMARY KEY,"
    " key_id INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key_id, name))",
};

int32_t ErrnoToStatus(int error) {
    // Any other errno, such as ENOENT or ENOTDIR, is reported as a path problem.
    return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
}

// Creates every missing folder on the way to dir with mode 0700.
int32_t MakeFolders(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // For /var/lib/x the parts are "/", "var", "lib" and "x"; existing ones fail with EEXIST
        // and are skipped. Only newly made folders get 0700, and existing ones keep their mode.
        if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        int error = errno;
        VLOG_ERROR("store", "cannot create folder %s: %s", partial.c_str(), std::strerror(error));
        return ErrnoToStatus(error);
    }
    return ERROR_SUCCESS;
}

// Creates the file 0600 before SQLite sees it, whatever the umask would have allowed; the
// WAL and shared-memory files SQLite adds take the same mode.
int32_t CreateFile(const std::string& path) {
    // The file must exist before SQLite opens it, because the open below passes no create flag.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        int error = errno;
        VLOG_ERROR("store", "cannot open %s: %s", path.c_str(), std::strerror(error));
        return ErrnoToStatus(error);
    }
    ::close(fd);
    return ERROR_SUCCESS;
}

int32_t SetUp(store_detail::Connection& c) {
    // Extended codes let Fail tell foreign-key failures and read-only variants apart.
    sqlite3_extended_result_codes(c.db, 1);
    sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
    {
        store_detail::Statement wal(c, "PRAGMA journal_mode=WAL");
        if (!wal.ok() || wal.Step() != SQLITE_ROW) return c.Fail("setting WAL mode");
        if (wal.Text(0) != "wal") {
            VLOG_ERROR("store", "%s stays in journal mode %s", c.path.c_str(), wal.Text(0).c_str());
            return ERROR_REGISTRY_IO_FAILED;
        }
    }
    // foreign_keys is a per-connection setting and has to be set on each open, or the cascade and
    // the KEY_DELETED mapping stop working.
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"})
        if (int32_t rc = c.Exec(pragma); rc != ERROR_SUCCESS) return rc;

    // An immediate write transaction lets only one process create the schema and root at a time.
    if (int32_t rc = c.Exec("BEGIN IMMEDIATE"); rc != ERROR_SUCCESS) return rc;
    int32_t rc = ERROR_SUCCESS;
    for (const char* sql : kSchema)
        if (rc == ERROR_SUCCESS) rc = c.Exec(sql);
    if (rc == ERROR_SUCCESS) {
        // OR IGNORE together with UNIQUE(parent, name) keeps an existing root row, and so its id,
        // when an existing store is reopened.
        store_detail::Statement root(c, "INSERT OR IGNORE INTO reg_keys(parent, name) VALUES(0, ?)");
        root.Bind(1, std::string_view(RootName(RegistryRoot::LocalMachine)));
        if (!root.ok() || root.Step() != SQLITE_DONE) rc = c.Fail("creating the roots");
    }
    if (rc == ERROR_SUCCESS) return c.Exec("COMMIT");
    // The ROLLBACK result is ignored so the caller sees the original error.
    c.Exec("ROLLBACK");
    return rc;
}

}  // namespace

const char* RootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "";
}

int32_t Store::Open(const std::string& path, Store& out) {
    // out stays closed unless every step succeeds.
    out = Store();
    auto dir = std::filesystem::path(path).parent_path();
    if (!dir.empty())
        if (int32_t rc = MakeFolders(dir); rc != ERROR_SUCCESS) return rc;
    if (int32_t rc = CreateFile(path); rc != ERROR_SUCCESS) return rc;

    auto c = std::make_shared<store_detail::Connection>();
    c->path = path;
    // On failure the handle SQLite may still have returned gives Fail its message, and the
    // Connection's destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        return c->Fail("opening the store");
    if (int32_t rc = SetUp(*c); rc != ERROR_SUCCESS) return rc;
    out.connection_ = std::move(c);
    return ERROR_SUCCESS;
}

int32_t Store::OpenDefault(Store& out) {
    static std::mutex mutex;
    static Store shared;
    std::lock_guard lock(mutex);
    // A failed open leaves shared closed, so the next call tries again.
    if (!shared.IsOpen())
        if (int32_t rc = Open(RuntimeConfig::Get().StorePath(), shared); rc != ERROR_SUCCESS) {
            out = Store();
            return rc;
        }
    out = shared;
    return ERROR_SUCCESS;
}

const std::string& Store::path() const {
    // A static empty string keeps the returned reference valid for a closed store.
    static const std::string none;
    return connection_ ? connection_->path : none;
}

Transaction::Transaction(const Store& store, TransactionKind kind) : connection_(store.connection()) {
    if (!connection_) return;
    lock_ = std::unique_lock(connection_->mutex);
    // Autocommit is off only while a transaction is open on this connection. Any Transaction holds
    // the mutex, so that one belongs to this thread, and this one becomes a savepoint.
    nested_ = sqlite3_get_autocommit(connection_->db) == 0;
    // A write begins IMMEDIATE so it holds the write lock from the start. A read begins DEFERRED
    // and takes no lock until it first reads. The kind is ignored for a savepoint.
    status_ = connection_->Exec(nested_                          ? "SAVEPOINT nested"
                                : kind == TransactionKind::Write ? "BEGIN IMMEDIATE"
                                                                 : "BEGIN DEFERRED");
    active_ = status_ == ERROR_SUCCESS;
}

Transaction::~Transaction() {
    // An uncommitted transaction, for example on an early return, is rolled back when it goes out
    // of scope.
    if (active_) Rollback();
}

int32_t Transaction::Commit() {
    // Committing twice, or after a rollback, reports ERROR_INVALID_HANDLE; a transaction that
    // never began reports why it failed.
    if (!active_) return status_ == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : status_;
    int32_t rc = connection_->Exec(nested_ ? "RELEASE nested" : "COMMIT");
    if (rc != ERROR_SUCCESS) {
        Rollback();
        return rc;
    }
    active_ = false;
    return ERROR_SUCCESS;
}

void Transaction::Rollback() {
    active_ = false;
    // A failed statement may already have ended the outer transaction.
    if (sqlite3_get_autocommit(connection_->db)) return;
    if (nested_) {
        // ROLLBACK TO leaves the savepoint on the stack, so it is released afterwards. Both
        // commands act on the most recent savepoint named nested, so each nesting level undoes
        // only its own work.
        if (connection_->Exec("ROLLBACK TO nested") == ERROR_SUCCESS) connection_->Exec("RELEASE nested");
    } else {
        connection_->Exec("ROLLBACK");
    }
}

}  // namespace vantric::platform
