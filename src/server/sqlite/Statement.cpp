/*
 * Wraps one sqlite3_stmt. A use binds parameters, steps until it returns false, reads columns
 * after each true step, then calls reset so the statement can be used again. Every error is read
 * from the connection's last error and thrown as SqliteError through fail.
 */
#include "Statement.h"

#include "SqliteError.h"

#include <new>
#include <sqlite3.h>

namespace collab::sqlite {

Statement::Statement(sqlite3 *db, std::string_view sql) : db_(db)
{
    // PERSISTENT tells SQLite the statement is kept for long, as Database::cached does. Text after
    // the first statement is ignored.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement_, nullptr);
    if (rc != SQLITE_OK) {
        SqliteError error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
        // On failure statement_ may be null, and finalizing null does nothing.
        sqlite3_finalize(statement_);
        throw error;
    }
}

Statement::~Statement()
{
    // finalize only repeats the last step's error, which was reported then.
    sqlite3_finalize(statement_);
}

void Statement::fail(int code) const
{
    // The message is the connection's latest, so fail must run before another call on db_ replaces
    // it.
    throw SqliteError(code, sqlite3_errmsg(db_));
}

void Statement::bind(int index, std::int64_t value)
{
    if (int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK)
        fail(rc);
}

void Statement::bind(int index, std::string_view text)
{
    // A null pointer would bind SQL NULL, not the empty text.
    const char *data = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not outlive the
    // call.
    if (int rc = sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindBlob(int index, std::string_view bytes)
{
    // A null pointer would bind SQL NULL, not the empty BLOB.
    const char *data = bytes.data() ? bytes.data() : "";
    if (int rc = sqlite3_bind_blob64(statement_, index, data, bytes.size(), SQLITE_TRANSIENT); rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindNull(int index)
{
    if (int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK)
        fail(rc);
}

bool Statement::step()
{
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The extended code adds details such as SQLITE_IOERR_FSYNC.
    const int extended = sqlite3_extended_errcode(db_);
    // An extended code's low byte is its primary code. If the extended code is SQLITE_IOERR_FSYNC
    // and rc is SQLITE_IOERR, the extended code is thrown. If the extended code belongs to some
    // other error, rc is thrown.
    fail((extended & 0xff) == rc ? extended : rc);
}

void Statement::reset() noexcept
{
    // reset repeats the last step's error, which was already reported.
    sqlite3_reset(statement_);
    // Clearing means a parameter left unbound on the next use is NULL, not the previous value.
    sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const noexcept
{
    // A NULL column reads as 0.
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const
{
    return std::string(textView(column));
}

std::string_view Statement::blobView(int column) const
{
    const void *data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    // A null pointer comes from a NULL, from an empty BLOB, or from an allocation failure while
    // converting the value. Size or type with SQLITE_NOMEM tells the last case apart.
    if (!data) {
        const bool lost = sqlite3_column_type(statement_, column) != SQLITE_NULL && sqlite3_errcode(db_) == SQLITE_NOMEM;
        if (size > 0 || lost)
            throw std::bad_alloc();
        return {};
    }
    return std::string_view(static_cast<const char *>(data), static_cast<std::size_t>(size));
}

std::string_view Statement::textView(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    if (!data) {
        // A null pointer for a value that is not NULL, with SQLITE_NOMEM set, means the conversion
        // to text failed.
        if (sqlite3_column_type(statement_, column) != SQLITE_NULL && sqlite3_errcode(db_) == SQLITE_NOMEM)
            throw std::bad_alloc();
        return {};
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

bool Statement::isNull(int column) const noexcept
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

} // namespace collab::sqlite
