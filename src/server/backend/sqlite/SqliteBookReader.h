#pragma once

#include "store/BookEntries.h"
#include "store/BookReadQueue.h"
#include "store/EntrySnapshot.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace collab::sqlite {
class Database;
class Statement;
} // namespace collab::sqlite

namespace collab::backend {

// The queries that read a book, bound to its id. The entries walk the book's
// part of the entry index in order, one row per entry (id, display name,
// packed fields); the count counts that part.
inline constexpr const char *EntriesOfBookSql =
    "SELECT id, display_name, fields FROM entry WHERE book_id = ? ORDER BY id";
inline constexpr const char *EntryCountOfBookSql = "SELECT count(*) FROM entry WHERE book_id = ?";

// Steps rows of EntriesOfBookSql into `into`, at most `limit` entries.
// Returns how many it added. Throws SqliteError, fieldpack::Malformed.
std::size_t addEntryRows(sqlite::Statement &rows, store::EntrySnapshot::Builder &into, std::size_t limit);

// Reads large books of a SQLite store on a connection and a thread of its
// own, publishing each into a BookEntries chunk by chunk, so that the caller
// walks the first entries while the rest is read. Each read is one read
// transaction: the count and every entry come from one committed state (the
// store is in WAL mode, so writers on other connections go on meanwhile).
//
// Reads run in the order asked for. A failure goes into the BookEntries it
// was reading, as the StoreError a read on the caller's connection would
// have thrown. The destructor ends the read under way at its next chunk
// (what it did not reach fails) and waits for the thread.
class SqliteBookReader {
public:
    SqliteBookReader(std::filesystem::path path, int busyTimeoutMs);
    ~SqliteBookReader();
    SqliteBookReader(const SqliteBookReader &) = delete;
    SqliteBookReader &operator=(const SqliteBookReader &) = delete;

    // Queues the read of the book's entries into `into` (made with the
    // chunk size wanted).
    void read(std::int64_t bookId, std::shared_ptr<store::BookEntries> into);

private:
    void serve(std::int64_t bookId, store::BookEntries &into);
    void readBook(std::int64_t bookId, store::BookEntries &into);

    const std::filesystem::path path_;
    const int busyTimeoutMs_;
    std::unique_ptr<sqlite::Database> db_; // the thread's own; opened at its first read
    store::BookReadQueue queue_;           // last: its thread ends before the database goes
};

} // namespace collab::backend
