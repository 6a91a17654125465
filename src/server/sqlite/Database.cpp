/*
 * Opens and owns one SQLite connection, plus a cache of prepared statements keyed by the address
 * of their SQL text. It wraps whole-script execution, the busy timeout, the last row id, the
 * change count and the transaction state. It can also force the write-ahead log or rollback
 * journal to disk on demand. Statements in the cache live inside the connection, so the destructor
 * finalizes them before closing the handle.
 */
#include "Database.h"

#include "SqliteError.h"

#include <sqlite3.h>

namespace collab::sqlite {

Database::Database(const std::filesystem::path &path, Access access)
{
    // EXRESCODE: errors carry extended codes (SQLITE_IOERR_FSYNC, ...).
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (access) {
    case Access::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Access::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Access::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A handle is returned even on failure (unless out of memory) and
        // carries the message.
        SqliteError error(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
}

Database::~Database()
{
    // Destroying each cached Statement finalizes its sqlite3_stmt, so the close below finds no
    // statements still open.
    statements_.clear();
    // close_v2 cannot fail for a valid handle once its statements are gone.
    sqlite3_close_v2(db_);
}

void Database::exec(const char *sql)
{
    char *message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // SQLite allocates the message, so it is copied out before sqlite3_free releases it.
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(sqlite3_extended_errcode(db_), std::move(text));
    }
}

Statement &Database::cached(const char *sql)
{
    // The lookup compares pointers, not contents: equal texts at two addresses get two prepared
    // statements.
    auto found = statements_.find(sql);
    if (found != statements_.end())
        return *found->second;
    // If preparing throws, nothing is inserted and the cache is unchanged.
    auto statement = std::make_unique<Statement>(db_, sql);
    Statement &result = *statement;
    statements_.emplace(sql, std::move(statement));
    return result;
}

void Database::setBusyTimeout(int milliseconds)
{
    if (int rc = sqlite3_busy_timeout(db_, milliseconds); rc != SQLITE_OK)
        throw SqliteError(rc, sqlite3_errmsg(db_));
}

std::int64_t Database::lastInsertRowId() const noexcept
{
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const noexcept
{
    return sqlite3_changes(db_);
}

bool Database::inTransaction() const noexcept
{
    // Autocommit is off exactly while an explicit BEGIN is open.
    return sqlite3_get_autocommit(db_) == 0;
}

void Database::syncJournal()
{
    sqlite3_file *journal = nullptr;
    // This asks for the sqlite3_file of the main database's journal, which in WAL mode is the log.
    int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, sqlite3_errstr(rc));
    if (!journal || !journal->pMethods)
        return; // not open: every commit so far has been checkpointed and synced
    rc = journal->pMethods->xSync(journal, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, sqlite3_errstr(rc));
}

} // namespace collab::sqlite
