#pragma once

#include "FieldChangeGroup.h"
#include "store/Backend.h"
#include "store/Migration.h"
#include "store/StoreOptions.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace collab::postgres {
class Connection;
class Params;
class PgError;
class Pipeline;
class Result;
class Transaction;
} // namespace collab::postgres

namespace collab::backend {

class PostgresBookReader;

// A store in a PostgreSQL database that people on many machines share (see
// PostgresSchema for its layout and who sees what).
//
// The connection logs in as the person's own database role; the account is
// the role's (login ignores the identity given), and row-level security
// keeps the role to its own books and the shared system address book. A
// role that is not one of the store's people is refused and nothing is
// made, the administrator's own role too: it owns the store, but is no
// person. Only when the administrator's tool opens the store for others
// (StoreOptions::forOthers: loading demo data, copying a store) does a role
// that owns the store log in the identity given, as the SQLite store does.
//
// Durability and sharing: outside a user command a change's commit waits
// for the disk, so it is durable when its call returns; inside one
// (commandBegan) the changes commit without waiting, and its end commits a
// row that waits, and so waits for them all (PostgresSchema's end_command).
// The session is switched to waiting only when a change comes outside a
// command, so a program whose changes all come in commands switches once.
// A change of one row is one statement that checks and changes at once and
// commits as it ends (one round trip); so is deleting a book, which locks
// the book's row first, so that programs still adding to it wait and then
// find it gone, and the delete wins. A change that checks other rows first
// (a book name not taken yet) runs in a SERIALIZABLE transaction; in a batch,
// all run in the batch's transaction. One the server aborts for a
// serialisation failure or deadlock (40001, 40P01) is run again. A lost
// connection fails the call with a clear description and is made again at
// the next one; a change cut off by it is rolled back by the server, never
// half done.
//
// Inside a user command, adding and deleting a field (what Add Field and
// Delete Field do to every entry of a book) are sent without waiting for
// their answers, and in groups (FieldChangeGroup): the first change after a
// pause goes at once, and those that follow while answers are on their way
// go together, a group at a time, when an answer has come or the group is
// full, or when a call needs the server or the command ends. So the changes
// of a whole book cost about one round trip, and the server does the work
// of their rows, not of a statement and a commit each. A group is one
// transaction, committed by the server as it comes; this connection's
// objects see each change at once. In a batch (a whole command) the groups
// go in the batch's transaction, and a one-statement change goes behind
// them without waiting for their answers first, and the groups are sent
// full, so that adding an entry and its fields costs one round trip; a change of the batch that failed
// undoes it all, and is reported by the next call or the batch's end. A
// field added so has a provisional id
// (negative) until its answer comes, which every later call with that id
// resolves. At most a few groups are on their way at once, so that few
// changes are in doubt should the connection go. A change that failed (its
// entry or field gone, the system address book's), a group the server
// failed as a whole, a group whose answer was lost with the connection: the
// first call after that needs the server, or the command's end, waits for
// every answer still due and reports why, with what is known of the
// command's changes of fields so far: how many were made, how many were not
// (refused, failed, or never sent), and how many may or may not have been
// (sent, their answers lost). A change is counted made only on its answer.
// Their objects then read what the store holds again. The connection is
// left out of pipeline mode before anything else runs on it, and a lost one
// is made again at the next call.
//
// Every read is one statement, so it sees one snapshot: a book's
// entries with all their fields come in one round trip, a row per entry.
//
// Book versions (readBook): the store keeps a version of each book that
// every change of its entries and fields moves by one (PostgresSchema), and
// a book's read answers it with the entries. This connection counts the
// moves its own changes made, each book's, from the books its changes
// answer with, once they are known to be done; the version it hands out is
// the store's less its own, so it moves only for the changes of others.
// Whenever it cannot tell whether a change of its own was made (a lost
// connection, a change sent whose answer failed) and at the end of every
// batch, it starts a new era: no version handed out before matches one
// after. It never counts a change that was not made: that would let
// another's change go unseen.
class PostgresBackend final : public store::Backend {
public:
    // Throws StoreError for a server that cannot be reached, a login that
    // fails, a database without our store.
    explicit PostgresBackend(const store::StoreOptions &options);
    ~PostgresBackend() override;

    // Creates the store in the database, or upgrades it (PostgresSchema::
    // migrate), as the role of the URI, which needs the rights for it.
    static store::Migration migrate(const std::string &uri);

    std::string location() const override { return location_; }
    std::int64_t systemBookId() const noexcept override { return systemBookId_; }

    store::AccountRecord login(const store::UserIdentity &identity) override;
    std::vector<store::AccountRecord> accounts() override;

    std::vector<store::BookRecord> books(std::int64_t accountId) override;
    store::BookRecord book(std::int64_t bookId) override;
    store::BookRecord addBook(std::int64_t accountId, std::string_view name) override;
    void deleteBook(std::int64_t bookId) override;

    std::shared_ptr<const store::EntrySnapshot> entries(std::int64_t bookId) override;
    // A book of StoreOptions::streamedReads' size or more is read on a
    // connection of its own while it is walked (PostgresBookReader).
    std::shared_ptr<const store::BookEntries> bookEntries(std::int64_t bookId) override;
    // With `known` of this era, one round trip for the version alone, and
    // a second for the entries when another connection changed the book;
    // else (and in a batch) the entries with their version.
    store::BookRead readBook(std::int64_t bookId, const std::optional<store::BookVersion> &known) override;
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
    // COPY into the tables (PostgresBulkLoad.cpp).
    std::unique_ptr<store::BulkLoad> bulkLoad() override;

    void commandBegan() override;
    void commandEnded() override;

private:
    // A change in a serializable transaction of its own, or one statement
    // that checks and changes at once (and commits as it ends).
    enum class Scope { Transaction, Statement };

    template <typename Work>
    auto read(const char *action, Work &&work);
    template <typename Work>
    auto write(const char *action, Work &&work, Scope scope = Scope::Transaction);
    void prepareSession();
    // Sets the session's commits to wait for the disk outside a command and
    // not inside one.
    void commitAsCommandWants();

    // Whether a change of a field goes out without waiting for its answer.
    bool sendsWithoutWaiting() const noexcept;
    // Runs the statement of a one-statement change; in a batch, behind the
    // field changes not answered yet, in the same round trip. An
    // `independent` one (adding an entry) does not send the group being
    // made first: no change in it can depend on it.
    postgres::Result run(const char *sql, const postgres::Params &params, bool independent = false);
    // run() as a callable.
    auto running(bool independent = false);
    // Puts a change of a field on its way (see the class comment).
    void queueFieldChange(FieldChangeGroup::Kind kind, FieldChangeGroup::Change change);
    // Sends the group being made, if any; false when it could not go (it
    // is dropped, and why is kept for reportSentFailure).
    bool sendGroup() noexcept;
    // A group's changes were not made, or may not have been (`maybeMade`):
    // its added fields have no id, objects read the store again, and the
    // changes are counted so.
    void dropGroup(const FieldChangeGroup &group, bool maybeMade) noexcept;
    // Keeps the first failure among the changes sent for reportSentFailure.
    void noteSentFailure(std::string why) noexcept;
    // Takes the answer of the oldest group sent, waiting for it when
    // `wait`; false when none was there to take.
    bool takeAnswer(bool wait) noexcept;
    // Takes the answers of changes sent: those that have come when not
    // `wait`, else all of them (the group being made sent first), leaving
    // the connection to run statements one at a time again. Does not throw
    // for a failed change: it is kept for reportSentFailure.
    void takeAnswers(bool wait) noexcept;
    // Once a failure among the changes sent was kept: takes every answer
    // still due and throws the failure with what became of the command's
    // changes of fields; `ownIncluded`: this call's change is among them
    // (else the call made none).
    void reportSentFailure(bool ownIncluded = false);
    // The answers of everything sent, and any failure among them, before a
    // call that needs the connection to itself.
    void settleSent();
    // A field id as the store knows it: a provisional one resolved.
    std::int64_t storedFieldId(std::int64_t fieldId);
    // Makes a lost connection again before a new transaction.
    void requireConnection(const char *action);
    std::string failure(const char *action, const postgres::PgError &error, bool committing);
    // Refuses the administrator's own role, which is not one of the people.
    void refuseAdministratorLogin();

    store::BookRecord bookRow(std::int64_t bookId);
    // The book's entries read whole, or null for a book of `wholeBelow`
    // entries or more (read while it is walked instead), with the book's
    // version as of the same snapshot.
    struct EntriesRead {
        std::shared_ptr<const store::EntrySnapshot> whole;
        store::BookVersion version;
    };
    EntriesRead readEntries(std::int64_t bookId, std::int64_t wholeBelow);
    // The entries for a walk with their version (bookEntries, readBook).
    store::BookRead readWalked(std::int64_t bookId);

    // The version handed out for the store's version of a book.
    store::BookVersion versionOf(std::int64_t bookId, std::int64_t stored) const;
    // A change of this connection's moved the book's version, and is done.
    void countOwn(std::int64_t bookId);
    // The own changes can no longer be accounted for (see the class comment).
    void newEra() noexcept;

    std::unique_ptr<postgres::Connection> connection_;
    std::string location_;
    std::int64_t systemBookId_ = 0;
    bool administers_ = false;
    // Logins are for the identity given (an administrator's tool).
    bool forOthers_ = false;
    bool forOthersAsked_;
    bool readOnly_;
    std::string setting_;
    store::StoreOptions::StreamedReads streamed_;
    // Made at the first large book's read; goes before the connection.
    std::unique_ptr<PostgresBookReader> reader_;
    std::unique_ptr<postgres::Transaction> batch_;
    bool batchFailed_ = false;
    // A user command is running; the session's commits do not wait for the
    // disk; a change committed so since the command began; the connection
    // was made again after one.
    bool inCommand_ = false;
    bool syncsDeferred_ = false;
    bool unsynced_ = false;
    bool unsyncedLost_ = false;

    // The group of field changes not sent yet, and the groups sent and not
    // answered yet, oldest first.
    std::unique_ptr<postgres::Pipeline> pipeline_;
    std::optional<FieldChangeGroup> making_;
    std::deque<FieldChangeGroup> sent_;
    // A provisional field id to the stored one; 0: the add failed.
    std::unordered_map<std::int64_t, std::int64_t> provisional_;
    std::int64_t lastProvisional_ = 0;
    // The first failure among the changes sent, not reported yet.
    std::optional<std::string> sentFailure_;
    // What became of the changes of fields the command sent: made (their
    // answers said so), not made (refused, failed, or never sent), and
    // neither known (sent, their answers lost).
    struct SentTally {
        std::size_t made = 0;
        std::size_t notMade = 0;
        std::size_t unknown = 0;
    };
    SentTally tally_;

    std::uint64_t era_ = 0;
    // Per book, the moves of its version that this connection's changes
    // made in this era.
    std::unordered_map<std::int64_t, std::int64_t> own_;
};

} // namespace collab::backend
