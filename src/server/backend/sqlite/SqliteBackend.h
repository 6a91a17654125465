#pragma once

#include "store/Backend.h"
#include "store/Migration.h"
#include "store/StoreOptions.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace collab::sqlite {
class Database;
class Transaction;
} // namespace collab::sqlite

namespace collab::backend {

class SqliteBookReader;

// A store in one SQLite file shared by every account (and every program)
// using it; the embedded default.
//
// Durability and sharing: the file is in WAL mode with synchronous=FULL, so
// a change is on disk when its call returns. Every change runs in its own
// BEGIN IMMEDIATE transaction (or in the open batch), waiting up to a busy
// timeout for other writers; a change of several rows is all or nothing.
// Every read that needs several queries runs in one read transaction, so it
// sees one committed state.
//
// Layout (SqliteSchema.h): an entry's fields are packed into its own row
// (FieldPack.h), so reading a book costs one row per entry and a change to a
// field rewrites one row; a store of the older row-per-field layout is
// upgraded when first opened with write access.
//
// A new store file is made only readable by its owner, in folders made 0700,
// and appears under its name only once its layout is complete; failing to
// make it leaves nothing behind. SQLite failures become StoreErrors that
// name the cause (full, read-only, damaged, locked store).
class SqliteBackend final : public store::Backend {
public:
    explicit SqliteBackend(const store::StoreOptions &options);
    ~SqliteBackend() override;

    // Creates the store file, or upgrades its layout, as opening it with
    // write access does; says which version it found (0: none).
    static store::Migration migrate(const std::filesystem::path &path, bool createFolders = true);
    // Reads every page of the store file (SqliteSchema::integrityProblems),
    // then checks its layout; opens it read-only and directly, so a missing
    // file is not created and a store that no longer opens can still be
    // examined. Empty when sound, else the problems. Throws StoreError when
    // there is no such file.
    static std::vector<std::string> checkFile(const std::filesystem::path &path);

    std::string location() const override { return path_.string(); }
    std::int64_t systemBookId() const noexcept override { return systemBookId_; }

    store::AccountRecord login(const store::UserIdentity &identity) override;
    std::vector<store::AccountRecord> accounts() override;

    std::vector<store::BookRecord> books(std::int64_t accountId) override;
    store::BookRecord book(std::int64_t bookId) override;
    store::BookRecord addBook(std::int64_t accountId, std::string_view name) override;
    void deleteBook(std::int64_t bookId) override;

    std::shared_ptr<const store::EntrySnapshot> entries(std::int64_t bookId) override;
    // A large book is read on a connection and thread of its own
    // (SqliteBookReader) while its first entries are walked.
    std::shared_ptr<const store::BookEntries> bookEntries(std::int64_t bookId) override;
    store::BookRead readBook(std::int64_t bookId, const std::optional<store::BookVersion> &known) override;
    void countAsked() override;
    // The store's data version (none inside a batch).
    std::optional<std::int64_t> othersVersion() override;
    store::EntryRecord entry(std::int64_t entryId) override;
    store::EntryRecord addEntry(std::int64_t bookId, std::string_view displayName) override;
    void deleteEntry(std::int64_t entryId) override;

    store::FieldRecord field(std::int64_t fieldId) override;
    store::FieldRecord addField(std::int64_t entryId, std::string_view name, std::int32_t type,
                                std::string_view value) override;
    void setFieldValue(std::int64_t fieldId, std::string_view value) override;
    void deleteField(std::int64_t fieldId, std::int64_t entryId) override;

    std::vector<store::DefinitionRecord> definitions(std::int64_t bookId) override;
    store::DefinitionRecord definition(std::int64_t definitionId) override;
    store::DefinitionRecord addDefinition(std::int64_t bookId, std::string_view name, std::int32_t type) override;

    void beginBatch() override;
    void endBatch(bool commit) override;

    // Inside a command, commits in WAL mode leave their log pages to the
    // operating system (synchronous = NORMAL: a process that dies loses
    // nothing committed); the end of the command syncs the log once.
    void commandBegan() override;
    void commandEnded() override;

private:
    void open(const store::StoreOptions &options);
    template <typename Work>
    auto read(const char *action, Work &&work);
    template <typename Work>
    auto write(const char *action, Work &&work, bool keepsPendingFields = false);

    store::BookRecord bookRow(std::int64_t bookId);
    std::int64_t dataVersion();
    // addField without the command's leniency.
    store::FieldRecord addFieldNow(std::int64_t entryId, std::string_view name, std::int32_t type,
                                   std::string_view value);
    std::size_t entryCount(std::int64_t bookId);
    // The book's entries read whole on this connection.
    std::shared_ptr<const store::EntrySnapshot> wholeEntries(std::int64_t bookId);
    std::int64_t ownBookOfEntry(std::int64_t entryId, const char *refusal);

    // An entry's packed fields, read for a change.
    struct OwnFields {
        std::string packed;
        std::int64_t nextNumber;
        bool system;         // in the system address book
        const char *refusal; // the text that refuses changing it
        void refuseSystem() const;
    };
    // Throws StoreError(gone) when the entry is gone.
    OwnFields ownFields(std::int64_t entryId, const char *gone, const char *refusal);
    void storeFields(std::int64_t entryId, std::string_view packed, std::int64_t nextNumber);
    template <typename Change>
    void changeField(std::int64_t fieldId, const char *refusal, Change &&change);

    // In a batch, the fields added one after another to one entry: kept
    // packed here and stored once, before anything else reads or writes the
    // store or the batch ends, so that adding many fields to one entry costs
    // each field its own size rather than the entry's.
    struct PendingFields {
        std::int64_t entryId = 0;
        std::string packed;
        std::int64_t nextNumber = 0;
    };
    void storePendingFields();

    std::optional<PendingFields> pendingFields_;
    std::filesystem::path path_;
    std::unique_ptr<sqlite::Database> db_;
    std::int64_t systemBookId_ = 0;
    std::unique_ptr<sqlite::Transaction> batch_;

    store::StoreOptions::StreamedReads streamed_;
    bool streamable_ = false; // a file in WAL mode, which a second connection can read beside this one
    bool inCommand_ = false;
    // Fields a command could not add because another program deleted their
    // entry meanwhile: the command goes on, and its end reports them once.
    std::size_t fieldsNotAdded_ = 0;
    // Their objects are to read the store again, once the walk asks for a
    // Count (countAsked) or the command ends.
    bool moveHeldBack_ = false;
    bool deferringSyncs_ = false; // inside a command: commits wait for no disk
    bool unsynced_ = false;       // something was committed since the command began
    // After db_: stops (and closes its connection) before this one closes.
    std::unique_ptr<SqliteBookReader> reader_;
};

} // namespace collab::backend
