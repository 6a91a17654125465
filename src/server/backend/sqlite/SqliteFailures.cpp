/*
 * Maps a SqliteError's primary result code to a sentence for the user and keeps SQLite's own
 * message in brackets.
 */
#include "SqliteFailures.h"

#include "sqlite/SqliteError.h"

#include <sqlite3.h>

namespace collab::backend {

std::string explain(const sqlite::SqliteError &error)
{
    // The text used for any code not listed below.
    const char *meaning = "the store failed";
    switch (error.primaryCode()) {
    case SQLITE_FULL: meaning = "the store is full"; break;
    case SQLITE_READONLY: meaning = "the store is read-only"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: meaning = "the store is damaged or not a database"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: meaning = "the store stayed locked by another program"; break;
    case SQLITE_CANTOPEN: meaning = "the store file cannot be opened"; break;
    case SQLITE_IOERR: meaning = "the store file could not be read or written"; break;
    case SQLITE_PERM:
    case SQLITE_AUTH: meaning = "access to the store was denied"; break;
    case SQLITE_NOMEM: meaning = "out of memory"; break;
    case SQLITE_CONSTRAINT: meaning = "the change breaks a rule of the store"; break;
    }
    // Example: a SQLITE_FULL error gives "the store is full (" followed by the error's message and
    // ")".
    return std::string(meaning) + " (" + error.what() + ")";
}


} // namespace collab::backend
