#pragma once

#include "Backend.h"
#include "Batch.h"
#include "BookCache.h"
#include "ChangeCounters.h"
#include "ChangeStamp.h"
#include "EntrySnapshot.h"
#include "Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The store's neutral face: what the server objects, the administrator's
// tool and the tests see of a store, whichever database keeps it. The
// databases themselves live in backend/ (backend::openBackend picks one).
//
// What an entry looks like on its way from the database to an object:
//   EntryRecord    one entry with its fields as plain rows (Records.h): what
//                  Store::entry reads and Store::addEntry returns.
//   EntrySnapshot  the entries of a book, or a chunk of them, read at one
//                  moment and packed into a few buffers; immutable, shared.
//                  A backend builds it (EntrySnapshot::Builder); objects also
//                  make one-entry snapshots from an EntryRecord.
//   EntryView      one entry of a shared snapshot, keeping it alive: what
//                  BookEntries::at hands out and what an Entry object (and
//                  the FieldList of its fields) answers from.
//   BookEntries    a book's snapshot as chunks that may still be being read
//                  while the first are walked: what Store::bookEntries
//                  returns for an entry collection.
//   ChangeCounters the counters of one store connection, moved by each
//                  committed write of it (owned by the Backend).
//   ChangeStamp    a point in those counters: whether data read then may
//                  still be served from memory.
//   BookCache      the last snapshots of the books this connection read,
//                  served to a fetch afresh while no other connection
//                  changed the book (BookVersion, Backend::readBook).
// In objects/: Stamped<> pairs a value read (a book row, an EntryView) with
// its ChangeStamp and reads it again once stale; FieldList is what a
// FieldCollection and the Field objects it made share (the EntryView of
// their entry and its stamp).
namespace collab::store {

// One connection to an address book store, which the server objects use
// alone, over the backend of its database: a SQLite file, or a PostgreSQL
// database that many machines share (backend::openBackend chooses from the
// store setting).
//
// Both keep the same rules, so that every client gets them: the system
// address book and its entries and fields cannot be changed by users; book
// names are not blank and unique per account (exact comparison, the system
// book's name included); a book defines a field name once (ASCII case
// ignored, as field names are matched). A change is committed, visible to
// other connections and all or nothing when its call returns; it is durable
// then too, except inside a user command (commandBegan), whose changes may
// become durable together when it ends. A read of several rows sees one
// committed state.
//
// Change counters (see ChangeCounters): each write through this connection
// moves the counters of what it touched once it committed, so objects see
// this connection's own changes at once and serve unchanged data from
// memory. Changes by other connections are seen by new fetches.
//
// Every member throws StoreError with a description fit for the user: for
// a refused change, a row that is gone, or a failure of the database. One
// thread at a time.
class Store {
public:
    // Takes the backend of an open store (never null).
    explicit Store(std::unique_ptr<Backend> backend);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Where the store is, fit to show (no password).
    std::string location() const { return backend_->location(); }
    std::int64_t systemBookId() const noexcept { return backend_->systemBookId(); }

    // The account of the user, created on first use together with its
    // system address book entry and one empty personal book. SQLite takes
    // the identity given; PostgreSQL takes it from the database role the
    // connection logged in as and ignores the one given.
    AccountRecord login(const UserIdentity &identity)
    {
        // A first login writes the person's directory entry.
        books_.forgetAll();
        return backend_->login(identity);
    }
    // Every account the connection may see.
    std::vector<AccountRecord> accounts() { return backend_->accounts(); }

    // The system address book first, then the account's own books in
    // creation order.
    std::vector<BookRecord> books(std::int64_t accountId) { return backend_->books(accountId); }
    BookRecord book(std::int64_t bookId) { return backend_->book(bookId); }
    // See Backend::othersVersion: equal values, taken at two moments, mean
    // no other connection changed the store in between; none, that the
    // backend cannot tell.
    std::optional<std::int64_t> othersVersion() { return backend_->othersVersion(); }
    // See Backend::countAsked.
    void countAsked() { backend_->countAsked(); }
    BookRecord addBook(std::int64_t accountId, std::string_view name) { return backend_->addBook(accountId, name); }
    void deleteBook(std::int64_t bookId);

    // Every entry of a book with all its fields, read in one snapshot.
    std::shared_ptr<const EntrySnapshot> entries(std::int64_t bookId) { return backend_->entries(bookId); }
    // The same snapshot for walking it: a large book may still be being read
    // (on a connection of its own) while its first entries are walked.
    std::shared_ptr<const BookEntries> bookEntries(std::int64_t bookId) { return backend_->bookEntries(bookId); }
    // The entries of a book as a fetch afresh must show them, for a walk:
    // read again only when another connection changed the book since this
    // connection last read it (when the backend can tell, see BookCache),
    // else the last snapshot with this connection's own additions and
    // deletions of entries applied. The entries this connection changed
    // after the snapshot's sequence are to be read again (entryView).
    BookSnapshot bookSnapshot(std::int64_t bookId);
    EntryRecord entry(std::int64_t entryId) { return backend_->entry(entryId); }
    // The entry for an object: as noteEntry last left it when no write
    // touched it since, else read again.
    EntryView entryView(std::int64_t entryId);
    // The whole of an entry as a change through this connection just left
    // it, known to the caller (the fields it had, and the one it added):
    // served by entryView until another write touches the entry or the
    // user command ends, so a command that changes many entries and then
    // shows them does not read each again. Kept only inside a command.
    void noteEntry(EntryView entry);
    EntryRecord addEntry(std::int64_t bookId, std::string_view displayName);
    void deleteEntry(std::int64_t entryId);

    FieldRecord field(std::int64_t fieldId) { return backend_->field(fieldId); }
    // Inside a user command a backend may hand back a field of id 0 for an
    // entry that another program deleted meanwhile: the add was not made,
    // the command goes on, and commandEnded reports it.
    FieldRecord addField(std::int64_t entryId, std::string_view name, std::int32_t type, std::string_view value);
    void setFieldValue(std::int64_t fieldId, std::string_view value);
    // `entryId`: the entry the field was read in.
    void deleteField(std::int64_t fieldId, std::int64_t entryId);

    std::vector<DefinitionRecord> definitions(std::int64_t bookId) { return backend_->definitions(bookId); }
    DefinitionRecord definition(std::int64_t definitionId) { return backend_->definition(definitionId); }
    DefinitionRecord addDefinition(std::int64_t bookId, std::string_view name, std::int32_t type)
    {
        return backend_->addDefinition(bookId, name, type);
    }

    // Adding many rows at once inside a Batch, when the database offers a
    // faster way than one call per row (see BulkLoad); null when it does not.
    // Only inside a batch: a backend that has one throws StoreError outside.
    std::unique_ptr<BulkLoad> bulkLoad() { return backend_->bulkLoad(); }

    // A user command began: until commandEnded, a backend may commit
    // without waiting for stable storage (a process that dies keeps every
    // committed change; a power loss may take the command's). commandEnded
    // makes every change since commandBegan durable, and throws StoreError
    // when that fails.
    void commandBegan();
    void commandEnded();
    // A whole user command: like commandBegan, and its changes are made in
    // one write transaction (a Batch) that commandEnded commits and
    // commandFailed rolls back; a process that dies before the end leaves
    // the store as it was. Throws StoreError when the transaction cannot
    // begin (the command is then not begun). Other connections wait for
    // the store (SQLite) or the rows it holds (PostgreSQL) meanwhile.
    void wholeCommandBegan();
    // Ends a command that failed: a whole command's changes are undone, an
    // ordinary command's are made durable as by commandEnded.
    void commandFailed();

    ChangeStamp bookStamp(std::int64_t bookId) { return counters().bookStamp(bookId); }
    ChangeStamp entryStamp(std::int64_t entryId) { return counters().entryStamp(entryId); }
    // For an entry read when changeSequence() was `seen`.
    ChangeStamp entryStamp(std::int64_t entryId, std::uint64_t seen)
    {
        return ChangeStamp(counters(), ChangeStamp::Of::Entry, entryId, seen);
    }
    ChangeStamp bookListStamp() noexcept { return counters().bookListStamp(); }
    // The sequence number of the last write published so far.
    std::uint64_t changeSequence() const noexcept { return counters().sequence(); }
    // Whether this connection wrote to the entry after changeSequence() was
    // `sequence`.
    bool entryChangedSince(std::int64_t entryId, std::uint64_t sequence) const
    {
        return counters().entryChangedSince(entryId, sequence);
    }

private:
    friend class Batch;

    const ChangeCounters &counters() const noexcept { return backend_->counters(); }

    struct Noted {
        EntryView entry;
        std::uint64_t sequence; // changeSequence() when noted
    };

    std::unique_ptr<Backend> backend_;
    bool inCommand_ = false;
    BookCache books_;
    std::unordered_map<std::int64_t, Noted> noted_;
    // The transaction of a whole command; destroyed (rolled back) first.
    std::unique_ptr<Batch> wholeCommand_;
};

} // namespace collab::store
