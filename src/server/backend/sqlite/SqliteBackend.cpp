#include "SqliteBackend.h"

#include "FieldPack.h"
#include "SqliteBookReader.h"
#include "SqliteFailures.h"
#include "SqliteSchema.h"
#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "sqlite/SqliteError.h"
#include "sqlite/Transaction.h"
#include "store/ChangeCounters.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace collab::backend {

using namespace store;

namespace {

using namespace texts;
using sqlite::Query;
using sqlite::SqliteError;
using sqlite::Transaction;

// Long enough for another program's change (one fsync or a few) to finish.
constexpr int BusyTimeoutMs = 10000;

constexpr const char *JournalModeSql = "PRAGMA journal_mode = WAL";
constexpr const char *CurrentJournalModeSql = "PRAGMA journal_mode";
// secure_delete FAST: deleted rows are zeroed in the pages a change writes
// anyway, but pages a deletion frees are not written once more just to zero
// them (SQLite as Debian builds it would): deleting a book of 1,000 entries
// then logs a quarter of the bytes. Freed pages keep their old bytes until
// they are reused; the file is readable by its owner only.
constexpr const char *ConnectionSql =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA secure_delete = FAST;";
// Around a user command (commandBegan/commandEnded).
constexpr const char *DeferredSyncSql = "PRAGMA synchronous = NORMAL";
constexpr const char *FullSyncSql = "PRAGMA synchronous = FULL";

constexpr const char *AccountByUserSql =
    "SELECT id, user_id, name, first_name, last_name, email FROM account WHERE user_id = ?";
constexpr const char *AccountsSql = "SELECT id, user_id, name, first_name, last_name, email FROM account ORDER BY id";
constexpr const char *InsertAccountSql =
    "INSERT INTO account(user_id, name, first_name, last_name, email) VALUES(?, ?, ?, ?, ?)";
constexpr const char *InsertDirectoryEntrySql =
    "INSERT INTO entry(book_id, account_id, display_name, fields, next_field) VALUES(?, ?, ?, ?, ?)";

constexpr const char *BooksSql =
    "SELECT id, kind, name FROM book WHERE account_id IS NULL OR account_id = ? ORDER BY kind <> 2, id";
constexpr const char *BookSql = "SELECT id, kind, name FROM book WHERE id = ?";
constexpr const char *BookNameTakenSql =
    "SELECT 1 FROM book WHERE (account_id = ? OR account_id IS NULL) AND name = ?";
constexpr const char *InsertBookSql = "INSERT INTO book(account_id, kind, name) VALUES(?, 1, ?)";
constexpr const char *DeleteBookSql = "DELETE FROM book WHERE id = ?";
constexpr const char *EntryIdsOfBookSql = "SELECT id FROM entry WHERE book_id = ?";
// Moves whenever another connection (of any program) committed a change.
constexpr const char *DataVersionSql = "PRAGMA data_version";

constexpr const char *EntrySql = "SELECT display_name, fields FROM entry WHERE id = ?";
constexpr const char *BookOfEntrySql =
    "SELECT b.id, b.kind FROM entry e JOIN book b ON b.id = e.book_id WHERE e.id = ?";
constexpr const char *InsertEntrySql = "INSERT INTO entry(book_id, display_name) VALUES(?, ?)";
constexpr const char *DeleteEntrySql = "DELETE FROM entry WHERE id = ?";

constexpr const char *FieldsOfEntrySql = "SELECT fields FROM entry WHERE id = ?";
constexpr const char *FieldsForChangeSql =
    "SELECT e.fields, e.next_field, b.kind FROM entry e JOIN book b ON b.id = e.book_id WHERE e.id = ?";
constexpr const char *UpdateFieldsSql = "UPDATE entry SET fields = ?, next_field = ? WHERE id = ?";

constexpr const char *DefinitionsSql = "SELECT id, name, type FROM definition WHERE book_id = ? ORDER BY id";
constexpr const char *DefinitionSql = "SELECT id, name, type FROM definition WHERE id = ?";
constexpr const char *DefinitionTakenSql =
    "SELECT 1 FROM definition WHERE book_id = ? AND name = ? COLLATE NOCASE";
constexpr const char *InsertDefinitionSql = "INSERT INTO definition(book_id, name, type) VALUES(?, ?, ?)";

std::int32_t int32Column(sqlite::Statement &statement, int column)
{
    return static_cast<std::int32_t>(statement.integer(column));
}

AccountRecord accountRow(sqlite::Statement &row)
{
    return AccountRecord{row.integer(0), UserIdentity{row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)}};
}

// The fields of an entry from its packed column.
std::vector<FieldRecord> unpack(std::int64_t entryId, std::string_view packed)
{
    std::vector<FieldRecord> fields;
    fieldpack::Reader reader(packed);
    fieldpack::Field field;
    while (reader.next(field))
        fields.push_back(FieldRecord{fieldpack::fieldId(entryId, field.number), std::string(field.name), field.type,
                                     std::string(field.value)});
    return fields;
}

// Creates the missing folders 0700 (the XDG base-directory rules; the umask
// must not widen them), outermost first. Returns those it created.
std::vector<std::filesystem::path> createFolders(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    std::vector<std::filesystem::path> created;
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0700) != 0) {
            if (errno == EEXIST) // another program was quicker
                continue;
            throw std::system_error(errno, std::generic_category());
        }
        created.push_back(*at);
        // The umask may have taken owner bits away.
        if (::chmod(at->c_str(), 0700) != 0)
            throw std::system_error(errno, std::generic_category());
    }
    return created;
}

// Removes a new store's file and logs and the folders made for it, innermost
// first; a folder something else was put in stays.
void removeUnfinished(const std::string &file, const std::vector<std::filesystem::path> &createdFolders) noexcept
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file + suffix).c_str());
    for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder)
        ::rmdir(folder->c_str());
}

// The temporary names of new stores (createStoreFile) beside path.
constexpr std::string_view NewFileInfix = ".new-";
constexpr std::size_t NewFileSuffixLength = 6; // mkostemp's XXXXXX
// A temporary younger than this may belong to a program that has just made
// it and not locked it yet.
constexpr auto AbandonedAfter = std::chrono::seconds(10);

// Removes what programs killed while making a new store at path left
// behind: temporaries (with their logs) that no living program holds
// locked, and logs whose temporary is gone.
void removeAbandonedNewFiles(const std::filesystem::path &path) noexcept
{
    std::error_code error;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = path.filename().string() + std::string(NewFileInfix);
    std::vector<std::filesystem::path> candidates;
    for (const auto &item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (name.size() >= prefix.size() + NewFileSuffixLength && name.compare(0, prefix.size(), prefix) == 0)
            candidates.push_back(item.path());
    }
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto &candidate : candidates) {
        const std::string name = candidate.filename().string();
        const std::string base = (folder / name.substr(0, prefix.size() + NewFileSuffixLength)).string();
        if (name.size() > prefix.size() + NewFileSuffixLength) { // a log: goes with its temporary, or alone
            if (!std::filesystem::exists(base, error))
                ::unlink(candidate.c_str());
            continue;
        }
        const auto written = std::filesystem::last_write_time(candidate, error);
        if (error || now - written < AbandonedAfter)
            continue;
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            for (const char *suffix : {"-wal", "-shm", "-journal", ""})
                ::unlink((base + suffix).c_str());
        }
        ::close(fd);
    }
}

// Whether a new store's temporary name beside path (createStoreFile) is
// another name of the file `info` describes: the store being published.
bool beingPublished(const std::filesystem::path &path, const struct stat &info) noexcept
{
    std::error_code error;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = path.filename().string() + std::string(NewFileInfix);
    for (const auto &item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        struct stat other {};
        if (name.size() == prefix.size() + NewFileSuffixLength && name.compare(0, prefix.size(), prefix) == 0 &&
            ::stat(item.path().c_str(), &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino)
            return true;
    }
    return false;
}

// A new store is published under its name as a second name of its
// temporary, which is removed at once after: waited for this long.
constexpr auto PublishingTakes = std::chrono::seconds(2);

// SQLite keeps a store's write-ahead log and its index beside the name the
// store is opened by (store.sqlite-wal, -shm): programs that open one file
// by two names keep two logs, never see each other's changes, and lose some
// of them at the next checkpoint. So a store file with more than one name
// (hard link) is refused, whoever opens it. The one moment a store has two
// names on purpose, its publication, is waited for.
void refuseSeveralNames(const std::filesystem::path &path)
{
    const auto deadline = std::chrono::steady_clock::now() + PublishingTakes;
    for (;;) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || info.st_nlink <= 1)
            return; // a missing file is SQLite's to report
        if (!beingPublished(path, info) || std::chrono::steady_clock::now() >= deadline)
            throw StoreError("the file has " + std::to_string(info.st_nlink) +
                             " names (hard links), and SQLite keeps the changes not yet folded into a store in a "
                             "log beside the name it was opened by: programs opening it by different names would "
                             "not see each other's changes and could lose some of them; keep one name (remove the "
                             "other links), or copy the store with addresspelgar-store --copy-to");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Makes a file's new name (or its removal) durable: syncs its folder.
void syncFolder(const std::filesystem::path &file) noexcept
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Puts a new store at path: its layout is made in a file of a temporary name
// beside it (only its owner may read or write it; SQLite gives the -wal and
// -shm files the same mode), which then takes the store's name at once. So
// a store that cannot be set up (a full disk) leaves nothing behind, and
// other programs never see a half-made store. When another program was
// quicker, its store is kept. The temporary is locked while it is made, so
// that a later open can tell one a killed program left (and remove it) from
// one in the making.
void createStoreFile(const std::filesystem::path &path, const StoreOptions &options)
{
    const std::string prefix = "Cannot open the address book store " + inQuotes(path.string()) + ": ";
    std::vector<std::filesystem::path> createdFolders;
    if (path.has_parent_path()) {
        try {
            createdFolders = createFolders(path.parent_path());
        } catch (const std::system_error &error) {
            throw StoreError(prefix + "cannot create its folder (" + error.code().message() + ")");
        }
    }
    std::string temporary = path.string() + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int savedErrno = errno;
        removeUnfinished({}, createdFolders);
        throw StoreError(prefix + std::strerror(savedErrno));
    }
    // Held until the store has its name: closing the descriptor unlocks.
    ::flock(fd, LOCK_EX);
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() { ::close(fd); }
    } locked{fd};
    // The umask may have taken more than group and other bits away.
    const int chmodResult = ::fchmod(fd, 0600);
    const int chmodErrno = errno;
    try {
        if (chmodResult != 0)
            throw StoreError(std::strerror(chmodErrno));
        {
            sqlite::Database db(temporary, sqlite::Database::Access::ReadWrite);
            db.exec(ConnectionSql);
            {
                Query mode(db.cached(JournalModeSql));
                if (!mode->step() || mode->text(0) != "wal")
                    throw StoreError("it cannot be switched to write-ahead logging");
            }
            if (options.maxPageCount) {
                // A pragma value cannot be bound; this is a number, not user text.
                const std::string sql = "PRAGMA max_page_count = " + std::to_string(*options.maxPageCount);
                db.exec(sql.c_str());
            }
            SqliteSchema::create(db);
        } // closing folds the log into the file
        // link() fails rather than replace a store another program put there.
        if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            // A file system without hard links: a rename, which may replace
            // a store made in the same instant.
            if (::rename(temporary.c_str(), path.c_str()) != 0)
                throw StoreError(std::strerror(errno));
        }
        ::unlink(temporary.c_str());
        // A power loss must not take the published name back.
        syncFolder(path);
    } catch (const SqliteError &error) {
        removeUnfinished(temporary, createdFolders);
        throw StoreError(prefix + explain(error));
    } catch (const StoreError &error) {
        removeUnfinished(temporary, createdFolders);
        throw StoreError(prefix + error.what());
    }
}

// A missing store file that this opening may not make: refused, naming the
// path.
void refuseMissing(const std::filesystem::path &path, const StoreOptions &options)
{
    const std::string prefix = "Cannot open the address book store " + inQuotes(path.string()) + ": ";
    if (!options.createStore || options.readOnly)
        throw StoreError(prefix + "there is no store there");
    std::error_code error;
    if (!options.createFolders && path.has_parent_path() && !std::filesystem::is_directory(path.parent_path(), error))
        throw StoreError(prefix + "its folder " + inQuotes(path.parent_path().string()) +
                         " does not exist (a new store is made only in a folder that does)");
}

} // namespace

SqliteBackend::SqliteBackend(const StoreOptions &options) : path_(options.path), streamed_(options.streamedReads)
{
    std::error_code error;
    if (options.readOnly && !std::filesystem::exists(path_, error) && !error)
        refuseMissing(path_, options);
    if (!options.readOnly) {
        removeAbandonedNewFiles(path_);
        if (!std::filesystem::exists(path_, error) && !error) {
            refuseMissing(path_, options);
            createStoreFile(path_, options);
        }
    }
    open(options);
}

void SqliteBackend::open(const StoreOptions &options)
{
    const std::string prefix = "Cannot open the address book store " + inQuotes(path_.string()) + ": ";
    try {
        refuseSeveralNames(path_);
        db_ = std::make_unique<sqlite::Database>(
            path_, options.readOnly ? sqlite::Database::Access::ReadOnly : sqlite::Database::Access::ReadWrite);
        db_->setBusyTimeout(BusyTimeoutMs);
        db_->exec(ConnectionSql);
        // Check before switching to WAL, which would write to a foreign file.
        const SqliteSchema::State state = SqliteSchema::check(*db_);
        if (state == SqliteSchema::State::Empty && options.readOnly)
            throw StoreError("it is empty and was opened read-only");
        if (state == SqliteSchema::State::Older && options.readOnly)
            throw StoreError("it has an older layout, which opening it once with write access upgrades");
        // An empty file someone put there becomes a store like a new one:
        // its owner's alone, before the logs (which take its mode) exist.
        if (state == SqliteSchema::State::Empty && ::chmod(path_.c_str(), 0600) != 0)
            throw StoreError(std::string("it cannot be made private to its owner (") + std::strerror(errno) + ")");
        if (!options.readOnly) {
            Query mode(db_->cached(JournalModeSql));
            if (!mode->step() || mode->text(0) != "wal")
                throw StoreError("it cannot be switched to write-ahead logging");
        }
        {
            Query mode(db_->cached(CurrentJournalModeSql));
            streamable_ = mode->step() && mode->text(0) == "wal";
        }
        if (options.maxPageCount) {
            // A pragma value cannot be bound; this is a number, not user text.
            const std::string sql = "PRAGMA max_page_count = " + std::to_string(*options.maxPageCount);
            db_->exec(sql.c_str());
        }
        systemBookId_ =
            state == SqliteSchema::State::Current ? SqliteSchema::systemBook(*db_) : SqliteSchema::create(*db_);
    } catch (const SqliteError &error) {
        throw StoreError(prefix + explain(error));
    } catch (const StoreError &error) {
        throw StoreError(prefix + error.what());
    }
}

SqliteBackend::~SqliteBackend() = default;

Migration SqliteBackend::migrate(const std::filesystem::path &path, bool createFolders)
{
    std::int32_t from = 0;
    std::error_code missing;
    if (std::filesystem::exists(path, missing)) {
        // Opening upgrades an older layout: see first which one it has.
        try {
            sqlite::Database db(path, sqlite::Database::Access::ReadOnly);
            db.setBusyTimeout(BusyTimeoutMs);
            switch (SqliteSchema::check(db)) {
            case SqliteSchema::State::Empty: from = 0; break;
            case SqliteSchema::State::Older: from = 1; break; // the one older layout it upgrades
            case SqliteSchema::State::Current: from = SqliteSchema::Version; break;
            }
        } catch (const SqliteError &error) {
            throw StoreError("Cannot open the address book store " + inQuotes(path.string()) + ": " + explain(error));
        } catch (const StoreError &error) {
            throw StoreError("Cannot open the address book store " + inQuotes(path.string()) + ": " + error.what());
        }
    }
    StoreOptions options;
    options.path = path;
    options.createFolders = createFolders;
    SqliteBackend opened(options);
    return Migration{from, SqliteSchema::Version};
}

std::vector<std::string> SqliteBackend::checkFile(const std::filesystem::path &path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw StoreError("there is no store file " + path.string());
    std::vector<std::string> problems;
    try {
        sqlite::Database db(path, sqlite::Database::Access::ReadOnly);
        // Another program may be writing: wait for it as the server does.
        db.setBusyTimeout(BusyTimeoutMs);
        problems = SqliteSchema::integrityProblems(db);
        if (problems.empty()) {
            try {
                SqliteSchema::check(db);
            } catch (const StoreError &refused) {
                problems.push_back(std::string("the file is a sound database, but ") + refused.what());
            }
        }
    } catch (const SqliteError &failed) {
        // SQLITE_NOTADB or SQLITE_CORRUPT: the first pages, which the check
        // itself needs, are damaged; or the file cannot be read at all.
        problems.push_back(std::string("the check could not read the file: ") + failed.what());
    }
    try {
        refuseSeveralNames(path); // however sound, the server would not open it
    } catch (const StoreError &refused) {
        problems.push_back(refused.what());
    }
    return problems;
}

template <typename Work>
auto SqliteBackend::read(const char *action, Work &&work)
{
    try {
        storePendingFields();
        if (db_->inTransaction())
            return work();
        Transaction transaction(*db_, Transaction::Kind::Read);
        auto result = work();
        transaction.commit();
        return result;
    } catch (const SqliteError &error) {
        throw StoreError(std::string("Cannot ") + action + ": " + explain(error));
    } catch (const fieldpack::Malformed &) {
        throw StoreError(std::string("Cannot ") + action + ": " + MalformedFields);
    }
}

template <typename Work>
auto SqliteBackend::write(const char *action, Work &&work, bool keepsPendingFields)
{
    try {
        if (batch_) {
            // SQLite itself rolls back after some failures (a full store);
            // later changes must not slip out of the batch one by one.
            if (!db_->inTransaction())
                throw StoreError(std::string("Cannot ") + action + ": " + BatchUndone);
            if (!keepsPendingFields)
                storePendingFields();
            // Seen by this connection's objects at once, as the transaction
            // shows it; an undone batch moves every counter.
            return committed(work, [] {});
        }
        Transaction transaction(*db_, Transaction::Kind::Write);
        return committed(work, [&] {
            transaction.commit();
            unsynced_ = deferringSyncs_;
        });
    } catch (const SqliteError &error) {
        throw StoreError(std::string("Cannot ") + action + ": " + explain(error));
    } catch (const fieldpack::Malformed &) {
        throw StoreError(std::string("Cannot ") + action + ": " + MalformedFields);
    }
}

void SqliteBackend::beginBatch()
{
    if (batch_)
        throw StoreError("Cannot start a batch of changes: one is already open");
    try {
        counters().forget();
        batch_ = std::make_unique<Transaction>(*db_, Transaction::Kind::Write);
    } catch (const SqliteError &error) {
        throw StoreError("Cannot start a batch of changes: " + explain(error));
    }
}

void SqliteBackend::storePendingFields()
{
    if (!pendingFields_)
        return;
    const PendingFields pending = std::move(*pendingFields_);
    pendingFields_.reset();
    storeFields(pending.entryId, pending.packed, pending.nextNumber);
}

void SqliteBackend::endBatch(bool commit)
{
    if (!commit)
        pendingFields_.reset();
    std::unique_ptr<Transaction> batch = std::move(batch_);
    if (commit) {
        try {
            storePendingFields();
            batch->commit();
        } catch (const SqliteError &error) {
            batch.reset();
            endBatch(false);
            throw StoreError("Cannot save the batch of changes: " + explain(error));
        }
        counters().publish();
        return;
    }
    batch.reset(); // rolls back
    counters().moveAll();
}

void SqliteBackend::commandBegan()
{
    inCommand_ = true;
    fieldsNotAdded_ = 0;
    // Only the write-ahead log keeps committed changes whole across a power
    // loss with synchronous = NORMAL; a rollback journal would not.
    if (deferringSyncs_ || !streamable_)
        return;
    try {
        db_->exec(DeferredSyncSql);
        deferringSyncs_ = true;
    } catch (const SqliteError &) {
        // Unchanged: every commit keeps syncing on its own.
    }
}

void SqliteBackend::countAsked()
{
    if (std::exchange(moveHeldBack_, false))
        counters().moveAll();
}

void SqliteBackend::commandEnded()
{
    inCommand_ = false;
    countAsked();
    std::string problems;
    if (const std::size_t gone = std::exchange(fieldsNotAdded_, 0); gone > 0)
        problems = gone == 1 ? std::string(GoneEntry) + " (by another program while this command ran, so the field "
                                                        "was not added to it; the command's other changes were made)"
                             : "Cannot add the field to " + std::to_string(gone) +
                                   " entries: they no longer exist; they were deleted by another program while this "
                                   "command ran (the command's other changes were made)";
    if (deferringSyncs_) {
        deferringSyncs_ = false;
        try {
            db_->exec(FullSyncSql);
            if (std::exchange(unsynced_, false))
                db_->syncJournal();
        } catch (const SqliteError &error) {
            unsynced_ = false;
            problems += (problems.empty() ? "" : "; ") + std::string(CommandNotDurable) + explain(error);
        }
    }
    if (!problems.empty())
        throw StoreError(problems);
}

AccountRecord SqliteBackend::login(const UserIdentity &identity)
{
    auto find = [&]() -> std::optional<AccountRecord> {
        Query query(db_->cached(AccountByUserSql));
        query->bind(1, identity.userId);
        if (!query->step())
            return std::nullopt;
        return accountRow(*query);
    };
    if (auto existing = read("look up the account", find))
        return *existing;
    return write("create the account", [&] {
        // Another program may have created it since the look-up.
        if (auto existing = find())
            return *existing;
        {
            Query insert(db_->cached(InsertAccountSql));
            insert->bind(1, identity.userId);
            insert->bind(2, identity.name);
            insert->bind(3, identity.firstName);
            insert->bind(4, identity.lastName);
            insert->bind(5, identity.email);
            insert->step();
        }
        const AccountRecord account{db_->lastInsertRowId(), identity};
        {
            const auto values = directoryValues(identity);
            std::string packed;
            std::uint32_t number = 0;
            for (std::size_t i = 0; i < DirectoryFieldCount; ++i)
                fieldpack::append(packed, fieldpack::Field{++number, 1, DirectoryFields[i], values[i]});
            Query entry(db_->cached(InsertDirectoryEntrySql));
            entry->bind(1, systemBookId_);
            entry->bind(2, account.id);
            entry->bind(3, identity.name);
            entry->bindBlob(4, packed);
            entry->bind(5, std::int64_t{number} + 1);
            entry->step();
        }
        {
            Query book(db_->cached(InsertBookSql));
            book->bind(1, account.id);
            book->bind(2, std::string_view(PersonalBookName));
            book->step();
        }
        counters().touchBook(systemBookId_);
        counters().touchBookList();
        return account;
    });
}

std::vector<AccountRecord> SqliteBackend::accounts()
{
    return read("list the accounts", [&] {
        std::vector<AccountRecord> result;
        Query query(db_->cached(AccountsSql));
        while (query->step())
            result.push_back(accountRow(*query));
        return result;
    });
}

BookRecord SqliteBackend::bookRow(std::int64_t bookId)
{
    Query query(db_->cached(BookSql));
    query->bind(1, bookId);
    if (!query->step())
        throw StoreError(GoneBook);
    return BookRecord{query->integer(0), static_cast<BookKind>(query->integer(1)), query->text(2)};
}

std::vector<BookRecord> SqliteBackend::books(std::int64_t accountId)
{
    return read("list the address books", [&] {
        std::vector<BookRecord> result;
        Query query(db_->cached(BooksSql));
        query->bind(1, accountId);
        while (query->step())
            result.push_back(BookRecord{query->integer(0), static_cast<BookKind>(query->integer(1)), query->text(2)});
        return result;
    });
}

BookRecord SqliteBackend::book(std::int64_t bookId)
{
    return read("read the address book", [&] { return bookRow(bookId); });
}

BookRecord SqliteBackend::addBook(std::int64_t accountId, std::string_view name)
{
    if (blank(name))
        throw StoreError(EmptyBookName);
    return write("add the address book", [&] {
        {
            Query taken(db_->cached(BookNameTakenSql));
            taken->bind(1, accountId);
            taken->bind(2, name);
            if (taken->step())
                throw StoreError(bookNameTaken(name));
        }
        Query insert(db_->cached(InsertBookSql));
        insert->bind(1, accountId);
        insert->bind(2, name);
        insert->step();
        BookRecord book{db_->lastInsertRowId(), BookKind::Own, std::string(name)};
        counters().touchBookList();
        return book;
    });
}

void SqliteBackend::deleteBook(std::int64_t bookId)
{
    write("delete the address book", [&] {
        if (bookRow(bookId).kind == BookKind::System)
            throw StoreError(SystemBookDelete);
        {
            // The delete cascades to the entries: their objects must learn of it.
            Query entries(db_->cached(EntryIdsOfBookSql));
            entries->bind(1, bookId);
            while (entries->step())
                counters().touchEntry(entries->integer(0));
        }
        Query erase(db_->cached(DeleteBookSql));
        erase->bind(1, bookId);
        erase->step();
        counters().touchBook(bookId);
        counters().touchBookList();
    });
}

std::shared_ptr<const EntrySnapshot> SqliteBackend::entries(std::int64_t bookId)
{
    return read("read the entries", [&] {
        bookRow(bookId);
        return wholeEntries(bookId);
    });
}

std::shared_ptr<const BookEntries> SqliteBackend::bookEntries(std::int64_t bookId)
{
    return read("read the entries", [&]() -> std::shared_ptr<const BookEntries> {
        bookRow(bookId);
        // A batch's own changes are not committed, so another connection
        // would not see them; a small book is read faster than a thread is
        // woken.
        if (batch_ || !streamable_ || entryCount(bookId) < streamed_.fromEntries)
            return BookEntries::whole(wholeEntries(bookId));
        auto entries = std::make_shared<BookEntries>(streamed_.chunkEntries);
        if (!reader_)
            reader_ = std::make_unique<SqliteBookReader>(path_, BusyTimeoutMs);
        reader_->read(bookId, entries);
        return entries;
    });
}

// The store's data version moves when another connection commits, whatever
// it changed, and never for this connection's own commits: it serves as
// every book's version. It is taken before the read, so a commit that comes
// in between only makes the next fetch read again.
BookRead SqliteBackend::readBook(std::int64_t bookId, const std::optional<BookVersion> &known)
{
    if (batch_)
        return BookRead{bookEntries(bookId), std::nullopt};
    const BookVersion version{0, read("read the entries", [&] { return dataVersion(); })};
    if (known && *known == version)
        return BookRead{nullptr, version};
    return BookRead{bookEntries(bookId), version};
}

std::optional<std::int64_t> SqliteBackend::othersVersion()
{
    if (batch_)
        return std::nullopt;
    return read("read the store's version", [&] { return dataVersion(); });
}

std::int64_t SqliteBackend::dataVersion()
{
    Query version(db_->cached(DataVersionSql));
    return version->step() ? version->integer(0) : -1;
}

std::size_t SqliteBackend::entryCount(std::int64_t bookId)
{
    Query count(db_->cached(EntryCountOfBookSql));
    count->bind(1, bookId);
    return count->step() ? static_cast<std::size_t>(count->integer(0)) : 0;
}

std::shared_ptr<const EntrySnapshot> SqliteBackend::wholeEntries(std::int64_t bookId)
{
    EntrySnapshot::Builder snapshot;
    Query query(db_->cached(EntriesOfBookSql));
    query->bind(1, bookId);
    addEntryRows(*query, snapshot, std::numeric_limits<std::size_t>::max());
    return std::make_shared<const EntrySnapshot>(snapshot.finish());
}

EntryRecord SqliteBackend::entry(std::int64_t entryId)
{
    return read("read the entry", [&] {
        Query query(db_->cached(EntrySql));
        query->bind(1, entryId);
        if (!query->step())
            throw StoreError(GoneEntry);
        return EntryRecord{entryId, query->text(0), unpack(entryId, query->blobView(1))};
    });
}

EntryRecord SqliteBackend::addEntry(std::int64_t bookId, std::string_view displayName)
{
    return write("add the entry", [&] {
        if (bookRow(bookId).kind == BookKind::System)
            throw StoreError(SystemEntryAdd);
        Query insert(db_->cached(InsertEntrySql));
        insert->bind(1, bookId);
        insert->bind(2, displayName);
        insert->step();
        counters().touchBook(bookId);
        return EntryRecord{db_->lastInsertRowId(), std::string(displayName), {}};
    });
}

std::int64_t SqliteBackend::ownBookOfEntry(std::int64_t entryId, const char *refusal)
{
    Query query(db_->cached(BookOfEntrySql));
    query->bind(1, entryId);
    if (!query->step())
        throw StoreError(GoneEntry);
    if (static_cast<BookKind>(query->integer(1)) == BookKind::System)
        throw StoreError(refusal);
    return query->integer(0);
}

SqliteBackend::OwnFields SqliteBackend::ownFields(std::int64_t entryId, const char *gone, const char *refusal)
{
    Query query(db_->cached(FieldsForChangeSql));
    query->bind(1, entryId);
    if (!query->step())
        throw StoreError(gone);
    return OwnFields{std::string(query->blobView(0)), query->integer(1),
                     static_cast<BookKind>(query->integer(2)) == BookKind::System, refusal};
}

void SqliteBackend::OwnFields::refuseSystem() const
{
    if (system)
        throw StoreError(refusal);
}

void SqliteBackend::storeFields(std::int64_t entryId, std::string_view packed, std::int64_t nextNumber)
{
    Query update(db_->cached(UpdateFieldsSql));
    update->bindBlob(1, packed);
    update->bind(2, nextNumber);
    update->bind(3, entryId);
    update->step();
    counters().touchEntry(entryId);
}

void SqliteBackend::deleteEntry(std::int64_t entryId)
{
    write("delete the entry", [&] {
        const std::int64_t bookId =
            ownBookOfEntry(entryId, SystemEntryDelete);
        Query erase(db_->cached(DeleteEntrySql));
        erase->bind(1, entryId);
        erase->step();
        counters().touchBook(bookId);
        counters().touchEntry(entryId);
    });
}

FieldRecord SqliteBackend::field(std::int64_t fieldId)
{
    return read("read the field", [&] {
        const std::int64_t entryId = fieldpack::entryOf(fieldId);
        Query query(db_->cached(FieldsOfEntrySql));
        query->bind(1, entryId);
        if (!query->step())
            throw StoreError(GoneField);
        fieldpack::Reader reader(query->blobView(0));
        fieldpack::Field field;
        while (reader.next(field))
            if (field.number == fieldpack::numberOf(fieldId))
                return FieldRecord{fieldId, std::string(field.name), field.type, std::string(field.value)};
        throw StoreError(GoneField);
    });
}

FieldRecord SqliteBackend::addField(std::int64_t entryId, std::string_view name, std::int32_t type,
                                    std::string_view value)
{
    try {
        return addFieldNow(entryId, name, type, value);
    } catch (const StoreError &error) {
        // Inside a command, an entry another program deleted while the
        // command walks the book does not end the walk: the other entries
        // still get their field, and the command's end says how many did
        // not. The walk goes on over the entries it began with; the objects
        // read the store again at the next Count. The field handed back
        // (id 0) is gone at its first use.
        if (!inCommand_ || batch_ || std::string_view(error.what()) != GoneEntry)
            throw;
        ++fieldsNotAdded_;
        moveHeldBack_ = true;
        return FieldRecord{0, std::string(name), type, std::string(value)};
    }
}

FieldRecord SqliteBackend::addFieldNow(std::int64_t entryId, std::string_view name, std::int32_t type,
                                       std::string_view value)
{
    return write(
        "add the field",
        [&] {
            if (!pendingFields_ || pendingFields_->entryId != entryId) {
                storePendingFields();
                OwnFields fields = ownFields(entryId, GoneEntry, SystemFieldAdd);
                fields.refuseSystem();
                pendingFields_ = PendingFields{entryId, std::move(fields.packed), fields.nextNumber};
            }
            PendingFields &pending = *pendingFields_;
            if (entryId > fieldpack::MaxEntryId || pending.nextNumber > fieldpack::MaxNumber) {
                pendingFields_.reset();
                throw StoreError(EntryFieldsExhausted);
            }
            const auto number = static_cast<std::uint32_t>(pending.nextNumber);
            fieldpack::append(pending.packed, fieldpack::Field{number, type, name, value});
            ++pending.nextNumber;
            counters().touchEntry(entryId);
            // Outside a batch every change is stored (and committed) at once.
            if (!batch_)
                storePendingFields();
            return FieldRecord{fieldpack::fieldId(entryId, number), std::string(name), type, std::string(value)};
        },
        true);
}

// Rewrites the packed fields of the field's entry, keeping every field but
// the one named, which `change` replaces (or drops when it returns false).
template <typename Change>
void SqliteBackend::changeField(std::int64_t fieldId, const char *refusal, Change &&change)
{
    const std::int64_t entryId = fieldpack::entryOf(fieldId);
    OwnFields fields = ownFields(entryId, GoneField, refusal);
    std::string packed;
    packed.reserve(fields.packed.size());
    bool found = false;
    fieldpack::Reader reader(fields.packed);
    fieldpack::Field field;
    while (reader.next(field)) {
        if (field.number == fieldpack::numberOf(fieldId)) {
            found = true;
            fields.refuseSystem();
            if (!change(field))
                continue;
        }
        fieldpack::append(packed, field);
    }
    if (!found)
        throw StoreError(GoneField);
    storeFields(entryId, packed, fields.nextNumber);
}

void SqliteBackend::setFieldValue(std::int64_t fieldId, std::string_view value)
{
    write("change the field", [&] {
        changeField(fieldId, SystemFieldChange, [&](fieldpack::Field &field) {
            field.value = value;
            return true;
        });
    });
}

void SqliteBackend::deleteField(std::int64_t fieldId, std::int64_t /*entryId: the store finds it*/)
{
    write("delete the field", [&] {
        changeField(fieldId, SystemFieldDelete, [](fieldpack::Field &) { return false; });
    });
}

std::vector<DefinitionRecord> SqliteBackend::definitions(std::int64_t bookId)
{
    return read("read the field definitions", [&] {
        bookRow(bookId);
        std::vector<DefinitionRecord> result;
        Query query(db_->cached(DefinitionsSql));
        query->bind(1, bookId);
        while (query->step())
            result.push_back(DefinitionRecord{query->integer(0), query->text(1), int32Column(*query, 2)});
        return result;
    });
}

DefinitionRecord SqliteBackend::definition(std::int64_t definitionId)
{
    return read("read the field definition", [&] {
        Query query(db_->cached(DefinitionSql));
        query->bind(1, definitionId);
        if (!query->step())
            throw StoreError(GoneDefinition);
        return DefinitionRecord{query->integer(0), query->text(1), int32Column(*query, 2)};
    });
}

DefinitionRecord SqliteBackend::addDefinition(std::int64_t bookId, std::string_view name, std::int32_t type)
{
    if (blank(name))
        throw StoreError(EmptyDefinitionName);
    return write("add the field definition", [&] {
        if (bookRow(bookId).kind == BookKind::System)
            throw StoreError(SystemDefinitionAdd);
        {
            Query taken(db_->cached(DefinitionTakenSql));
            taken->bind(1, bookId);
            taken->bind(2, name);
            if (taken->step())
                throw StoreError(definitionTaken(name));
        }
        Query insert(db_->cached(InsertDefinitionSql));
        insert->bind(1, bookId);
        insert->bind(2, name);
        insert->bind(3, std::int64_t{type});
        insert->step();
        counters().touchBook(bookId);
        return DefinitionRecord{db_->lastInsertRowId(), std::string(name), type};
    });
}

} // namespace collab::backend
