/*
 * Defines the store's tables, checks a file against them, and creates or upgrades them. inspect
 * reads the application id, user version and object count to tell an empty file from a current or
 * version 1 store, throws StoreError for anything else, and checks that each table exists. check
 * runs inspect in a read transaction. create runs it inside a write transaction, then creates the
 * layout, packs version 1 field rows into each entry's blob, or leaves the file as it is, before
 * looking up the system address book. integrityProblems runs SQLite's integrity check without
 * opening a transaction itself.
 */
#include "SqliteSchema.h"

#include "FieldPack.h"
#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "sqlite/SqliteError.h"
#include "sqlite/Transaction.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include <array>

namespace collab::backend {

namespace {

using store::StoreError;

using sqlite::Query;

// AUTOINCREMENT: ids are never reused, so a reference to a deleted row can
// never land on a newer one, and id order is creation order.
constexpr const char *CreateSql = R"sql(
CREATE TABLE account(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  email TEXT NOT NULL);
CREATE TABLE book(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER REFERENCES account(id) ON DELETE CASCADE, -- NULL: shared by all accounts
  kind INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE(account_id, name));
CREATE TABLE entry(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  account_id INTEGER REFERENCES account(id) ON DELETE CASCADE, -- the account a directory entry shows
  display_name TEXT NOT NULL,
  fields BLOB NOT NULL DEFAULT x'', -- the entry's fields, packed (FieldPack.h)
  next_field INTEGER NOT NULL DEFAULT 1); -- the number the entry's next new field takes
CREATE INDEX entry_by_book ON entry(book_id, id);
-- Only directory entries have an account: the others stay out of the index,
-- so adding and deleting them keeps one b-tree less up to date.
CREATE INDEX entry_by_account ON entry(account_id) WHERE account_id IS NOT NULL;
CREATE TABLE definition(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  type INTEGER NOT NULL);
CREATE INDEX definition_by_book ON definition(book_id, id);
INSERT INTO book(account_id, kind, name) VALUES(NULL, 2, 'System Address Book');
PRAGMA application_id = 1095781447;
PRAGMA user_version = 2;
)sql";
// The system address book defines the fields of the directory entries.
constexpr const char *InsertSystemDefinitionSql =
    "INSERT INTO definition(book_id, name, type) SELECT id, ?, 1 FROM book WHERE kind = 2";

// Version 1 kept each field in a row of a table of its own.
constexpr const char *UpgradeFrom1Sql = R"sql(
ALTER TABLE entry ADD COLUMN fields BLOB NOT NULL DEFAULT x'';
ALTER TABLE entry ADD COLUMN next_field INTEGER NOT NULL DEFAULT 1;
DROP INDEX entry_by_account;
CREATE INDEX entry_by_account ON entry(account_id) WHERE account_id IS NOT NULL;
)sql";
// Ordered by entry, then by field id, so each entry's fields arrive together and in their old
// order; upgradeFrom1 relies on this to number them.
constexpr const char *Version1FieldsSql = "SELECT entry_id, name, type, value FROM field ORDER BY entry_id, id";
constexpr const char *PackFieldsSql = "UPDATE entry SET fields = ?, next_field = ? WHERE id = ?";
// Run last, after every entry holds its packed fields.
constexpr const char *DropVersion1Sql = "DROP TABLE field; PRAGMA user_version = 2;";

// The tables every readable version has; version 1 needs one more, which requireTables checks.
constexpr std::array<const char *, 4> Tables = {"account", "book", "entry", "definition"};

constexpr const char *ApplicationIdSql = "PRAGMA application_id";
constexpr const char *UserVersionSql = "PRAGMA user_version";
// Counts every schema object, so a file with any table or index is not taken for an empty one.
constexpr const char *ObjectCountSql = "SELECT count(*) FROM sqlite_schema";
constexpr const char *TableExistsSql = "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?";
constexpr const char *IntegrityCheckSql = "PRAGMA integrity_check";
constexpr const char *SystemBookSql = "SELECT id FROM book WHERE kind = 2 AND account_id IS NULL";

// Reads the first column of the first row as an integer; no row gives 0, which callers treat as
// absent.
std::int64_t single(sqlite::Database &db, const char *sql)
{
    Query query(db.cached(sql));
    return query->step() ? query->integer(0) : 0;
}

void requireTable(sqlite::Database &db, const char *table)
{
    Query query(db.cached(TableExistsSql));
    query->bind(1, std::string_view(table));
    // No row means there is no table of that name.
    if (!query->step())
        throw StoreError(std::string("it is damaged (the table '") + table + "' is missing)");
}

// Version 1 also has the table its fields are upgraded from.
void requireTables(sqlite::Database &db, std::int64_t version)
{
    for (const char *table : Tables)
        requireTable(db, table);
    if (version == 1)
        requireTable(db, "field");
}

// What the file holds; throws for a file that is no store of ours.
SqliteSchema::State inspect(sqlite::Database &db)
{
    const std::int64_t applicationId = single(db, ApplicationIdSql);
    const std::int64_t version = single(db, UserVersionSql);
    const std::int64_t objects = single(db, ObjectCountSql);
    // Empty only when all three are zero, as in a fresh file.
    if (applicationId == 0 && version == 0 && objects == 0)
        return SqliteSchema::State::Empty;
    // Tested before the version, so another program's database is reported as such whatever its
    // version.
    if (applicationId != SqliteSchema::ApplicationId)
        throw StoreError("it is not an address book store (a database of another program)");
    // Only version 1 and the current version are accepted; a newer file fails here instead of
    // being misread.
    if (version != SqliteSchema::Version && version != 1)
        throw StoreError("it has store version " + std::to_string(version) + "; this server reads version " +
                         std::to_string(SqliteSchema::Version));
    requireTables(db, version);
    // Only version 1 becomes Older, so create's upgrade always starts from 1.
    return version == SqliteSchema::Version ? SqliteSchema::State::Current : SqliteSchema::State::Older;
}

// Packs each entry's fields into its row, numbered in their order; then the
// version 1 table goes. Runs inside the caller's write transaction.
void upgradeFrom1(sqlite::Database &db)
{
    db.exec(UpgradeFrom1Sql);
    // entryId 0 means no entry has been started yet, so the first call of store writes nothing.
    std::int64_t entryId = 0;
    std::uint32_t number = 0;
    std::string packed;
    auto store = [&] {
        if (entryId == 0)
            return;
        Query pack(db.cached(PackFieldsSql));
        pack->bindBlob(1, packed);
        // next_field is one past the last number given: an entry with three fields packs numbers 1
        // to 3 and gets 4.
        pack->bind(2, std::int64_t{number} + 1);
        pack->bind(3, entryId);
        pack->step();
    };
    {
        Query fields(db.cached(Version1FieldsSql));
        while (fields->step()) {
            // A new entry id ends the previous entry's group, so that group is stored before the
            // state is reset.
            if (fields->integer(0) != entryId) {
                store();
                entryId = fields->integer(0);
                // Field ids are derived from the entry id and the field number, so entry ids above
                // fieldpack::MaxEntryId are refused.
                if (entryId > fieldpack::MaxEntryId)
                    throw StoreError("it cannot be upgraded (an entry id is too large)");
                number = 0;
                packed.clear();
            }
            // Tested before the increment, so no field gets a number above fieldpack::MaxNumber.
            if (number == fieldpack::MaxNumber)
                throw StoreError("it cannot be upgraded (an entry has too many fields)");
            fieldpack::append(packed, fieldpack::Field{++number, static_cast<std::int32_t>(fields->integer(2)),
                                                       fields->textView(1), fields->textView(3)});
        }
        // Stores the last entry's group, which no following row ends.
        store();
    }
    // Entries that had no version 1 field rows keep the column defaults: an empty blob and
    // next_field 1.
    db.exec(DropVersion1Sql);
}

} // namespace

SqliteSchema::State SqliteSchema::check(sqlite::Database &db)
{
    // The read transaction makes the values inspect reads come from one committed state.
    sqlite::Transaction transaction(db, sqlite::Transaction::Kind::Read);
    const State state = inspect(db);
    transaction.commit();
    return state;
}

std::int64_t SqliteSchema::create(sqlite::Database &db)
{
    // Taking the write transaction before inspecting means a layout that another connection
    // created or upgraded meanwhile is seen as Current and left alone.
    sqlite::Transaction transaction(db, sqlite::Transaction::Kind::Write);
    switch (inspect(db)) {
    case State::Empty:
        db.exec(CreateSql);
        // Each directory field name becomes a definition of type 1 in the book of kind 2, which is
        // the only book in a new file.
        for (const char *name : store::texts::DirectoryFields) {
            Query insert(db.cached(InsertSystemDefinitionSql));
            insert->bind(1, std::string_view(name));
            insert->step();
        }
        break;
    case State::Older: upgradeFrom1(db); break;
    case State::Current: break;
    }
    // Looked up in the same transaction, so the id belongs to the layout just checked or written.
    const std::int64_t id = systemBook(db);
    transaction.commit();
    return id;
}

std::int64_t SqliteSchema::systemBook(sqlite::Database &db)
{
    const std::int64_t id = single(db, SystemBookSql);
    // Ids start at 1, so a 0 from single means there is no such row.
    if (id == 0)
        throw StoreError("it is damaged (the system address book is missing)");
    return id;
}

std::vector<std::string> SqliteSchema::integrityProblems(sqlite::Database &db)
{
    std::vector<std::string> problems;
    Query check(db.cached(IntegrityCheckSql));
    try {
        // Each row is one problem, or the single row "ok" when nothing is found.
        while (check->step()) {
            std::string row = check->text(0);
            if (row != "ok")
                problems.push_back(std::move(row));
        }
    } catch (const sqlite::SqliteError &error) {
        // The b-trees are checked first, and their problems reported; the
        // rows are read after, and a damaged page then ends the check. What
        // it found so far names the page.
        if (problems.empty())
            throw;
        // Appended last, so the list ends by saying that the check was cut short.
        problems.push_back(std::string("the check stopped at the damage (") + error.what() + ")");
    }
    return problems;
}

} // namespace collab::backend
