#pragma once

#include "BookEntries.h"
#include "BookVersion.h"
#include "BulkLoad.h"
#include "ChangeCounters.h"
#include "EntrySnapshot.h"
#include "Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace collab::store {

// What a store's database does for Store (see Store.h for the members'
// meaning and rules): one implementation per kind of database, made by
// backend::openBackend. Each keeps the same rules and gives the same failure
// texts, marks on its ChangeCounters what each write touched and publishes
// them when the write committed (committed() below). Every member throws
// StoreError.
class Backend {
public:
    virtual ~Backend() = default;

    // Where the store is, fit to show (no password).
    virtual std::string location() const = 0;
    virtual std::int64_t systemBookId() const noexcept = 0;

    virtual AccountRecord login(const UserIdentity &identity) = 0;
    virtual std::vector<AccountRecord> accounts() = 0;

    virtual std::vector<BookRecord> books(std::int64_t accountId) = 0;
    virtual BookRecord book(std::int64_t bookId) = 0;
    virtual BookRecord addBook(std::int64_t accountId, std::string_view name) = 0;
    virtual void deleteBook(std::int64_t bookId) = 0;

    virtual std::shared_ptr<const EntrySnapshot> entries(std::int64_t bookId) = 0;
    // The same entries for a walk; a backend that can read a large book
    // while it is being walked hands it out before the read ends.
    virtual std::shared_ptr<const BookEntries> bookEntries(std::int64_t bookId)
    {
        return BookEntries::whole(entries(bookId));
    }
    // The same with the book's version (see BookVersion); when `known` is
    // given and the book still has that version, the version alone (no
    // entries are read). A backend that keeps no versions reads the book
    // every time, as every backend does inside a batch, whose changes are
    // not committed. A book that is gone fails as bookEntries does.
    virtual BookRead readBook(std::int64_t bookId, const std::optional<BookVersion> &known)
    {
        static_cast<void>(known);
        return BookRead{bookEntries(bookId), std::nullopt};
    }
    // A collection's Count was asked for: a backend that held back moving
    // its counters during a walk (SqliteBackend::addField) moves them now,
    // so the walk goes on over what it began with and the next Count reads
    // the store again.
    virtual void countAsked() {}
    // A number that moves whenever another connection commits a change of
    // the store, whatever it changed, read cheaply (no round trip to a
    // server); none when the backend cannot tell so (then a caller reads
    // what it needs again), as inside a batch.
    virtual std::optional<std::int64_t> othersVersion() { return std::nullopt; }
    virtual EntryRecord entry(std::int64_t entryId) = 0;
    virtual EntryRecord addEntry(std::int64_t bookId, std::string_view displayName) = 0;
    virtual void deleteEntry(std::int64_t entryId) = 0;

    virtual FieldRecord field(std::int64_t fieldId) = 0;
    virtual FieldRecord addField(std::int64_t entryId, std::string_view name, std::int32_t type,
                                 std::string_view value) = 0;
    virtual void setFieldValue(std::int64_t fieldId, std::string_view value) = 0;
    // `entryId` is the entry the caller read the field in.
    virtual void deleteField(std::int64_t fieldId, std::int64_t entryId) = 0;

    virtual std::vector<DefinitionRecord> definitions(std::int64_t bookId) = 0;
    virtual DefinitionRecord definition(std::int64_t definitionId) = 0;
    virtual DefinitionRecord addDefinition(std::int64_t bookId, std::string_view name, std::int32_t type) = 0;

    // One write transaction around the changes until endBatch (see Batch).
    virtual void beginBatch() = 0;
    virtual void endBatch(bool commit) = 0;
    // A faster way to add many rows in the open batch (see BulkLoad), for a
    // backend whose database offers one; null when it has none.
    virtual std::unique_ptr<BulkLoad> bulkLoad() { return nullptr; }

    // A user command's changes, made durable once (see Store::commandBegan).
    // A backend that does not defer its syncs keeps each change durable as
    // it commits, and has nothing to do here.
    virtual void commandBegan() {}
    virtual void commandEnded() {}

    // The counters of this connection; they live as long as the backend.
    ChangeCounters &counters() noexcept { return counters_; }
    const ChangeCounters &counters() const noexcept { return counters_; }

protected:
    // One write outside a batch: `work` makes the change (marking what it
    // touches), `commit` makes it durable; only then do the marks move their
    // counters. A failure anywhere forgets the marks, so no counter moves
    // for a change that did not happen. Returns what `work` returns; throws
    // what either throws.
    template <typename Work, typename Commit>
    auto committed(Work &&work, Commit &&commit) -> std::invoke_result_t<Work &>
    {
        counters_.forget();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                work();
                commit();
                counters_.publish();
            } else {
                auto result = work();
                commit();
                counters_.publish();
                return result;
            }
        } catch (...) {
            counters_.forget();
            throw;
        }
    }

private:
    ChangeCounters counters_;
};

} // namespace collab::store
