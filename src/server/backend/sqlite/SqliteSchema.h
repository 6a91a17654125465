#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace collab::sqlite {
class Database;
}

namespace collab::backend {

// The layout of a store file: checks that a file holds it (our application
// id, the version we read, every table) and creates it in an empty file.
//
// Opening a store reads only a few pages, so its cost does not grow with the
// file: the pages of the books are checked by SQLite as they are read, and a
// damaged one fails that read with SQLITE_CORRUPT. The full check of every
// page is the administrator's (integrityProblems, addresspelgar-store --check).
//
// All throw store::StoreError for a file that is not a valid store and
// sqlite::SqliteError when SQLite fails.
class SqliteSchema {
public:
    static constexpr std::int32_t ApplicationId = 0x41504C47; // "APLG"
    // 2: an entry's fields packed in its row (FieldPack.h); 1 kept them in
    // a table of their own, a row each.
    static constexpr std::int32_t Version = 2;

    enum class State { Empty, Current, Older };

    // Reads only. What the file holds: nothing yet, a store of this
    // version, or one of an older version that create() upgrades.
    static State check(sqlite::Database &db);
    // Creates the layout, or upgrades an older one, unless another
    // connection did meanwhile; all or nothing. Returns the id of the system
    // address book.
    static std::int64_t create(sqlite::Database &db);
    // The id of the system address book of a valid store.
    static std::int64_t systemBook(sqlite::Database &db);
    // Reads every page of the file: SQLite's integrity check. Empty when the
    // file is sound, else SQLite's description of each problem (at most 100),
    // the last one saying so when a damaged page ended the check early. Throws
    // SqliteError when SQLite fails before it reported a problem (a damaged
    // first page, a file that is not a database).
    // Its cost grows with the file; not for opening a store.
    static std::vector<std::string> integrityProblems(sqlite::Database &db);
};

} // namespace collab::backend
