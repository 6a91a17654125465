/*
 * Streams an account's new books, their field definitions, entries and fields into the store with
 * binary COPY inside the batch's transaction. `PostgresBackend::bulkLoad` checks that a batch is
 * open and that the caller administers the store, then hands the loader the backend's connection,
 * change counters and failure flag. `addBooks` wraps `load` and marks the batch failed on any
 * error. `load` copies one table at a time, parents before children. After each parent copy it
 * reads back the ids the new rows got, in the order they were sent, so that child rows can name
 * their parents.
 */
#include "PostgresBulkLoad.h"

#include "PostgresBackend.h"
#include "PostgresFailures.h"
#include "postgres/Connection.h"
#include "postgres/CopyIn.h"
#include "postgres/PgError.h"
#include "store/ChangeCounters.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include <vector>

namespace collab::backend {

namespace {

using postgres::CopyIn;
using postgres::Params;
using postgres::Result;

// The id columns are left out: each row takes the next id of its table's
// sequence as it arrives, in the order sent.
constexpr const char *CopyBooksSql = "COPY book(account_id, kind, name) FROM STDIN (FORMAT binary)";
// Definitions name their book by the id read back after the book copy.
constexpr const char *CopyDefinitionsSql =
    "COPY definition(book_id, owner_id, name, type) FROM STDIN (FORMAT binary)";
constexpr const char *CopyEntriesSql = "COPY entry(book_id, owner_id, display_name) FROM STDIN (FORMAT binary)";
constexpr const char *CopyFieldsSql =
    "COPY field(entry_id, owner_id, name, type, value) FROM STDIN (FORMAT binary)";
// The ids the rows just copied got, in their order: the account's newest
// books; the entries of the account in those books (which are new, so hold
// only the entries just copied).
constexpr const char *NewBookIdsSql =
    "SELECT id FROM (SELECT id FROM book WHERE account_id = $1 ORDER BY id DESC LIMIT $2) AS b ORDER BY id";
// New books hold only the entries just copied, so the entries whose book id lies between the first
// and last new book id are exactly the new ones, in the order they were sent.
constexpr const char *NewEntryIdsSql =
    "SELECT id FROM entry WHERE owner_id = $1 AND book_id BETWEEN $2 AND $3 ORDER BY id";
// The rows go into new books, which nobody has read yet: the versions of
// books need not move for each (see PostgresSchema), for this transaction
// only.
constexpr const char *BulkLoadSql = "SELECT set_config('addresspelgar.bulk_load', 'on', true)";

// Reads the first column of every row, in row order.
std::vector<std::int64_t> ids(const Result &rows)
{
    std::vector<std::int64_t> result;
    result.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row)
        result.push_back(rows.integer(row, 0));
    return result;
}

} // namespace

std::unique_ptr<store::BulkLoad> PostgresBackend::bulkLoad()
{
    // The copies run in the batch's transaction, so that the transaction can be undone as a whole.
    if (!batch_)
        throw store::StoreError("Cannot add rows in bulk: that is done only inside a batch of changes");
    if (!administers_)
        throw store::StoreError("Cannot add rows in bulk: only the administrator of the store may");
    // The loader keeps references to the connection, counters and failure flag, so it must not
    // outlive the backend or its batch.
    return std::make_unique<PostgresBulkLoad>(*connection_, counters(), batchFailed_);
}

PostgresBulkLoad::PostgresBulkLoad(postgres::Connection &connection, store::ChangeCounters &counters, bool &failed)
    : connection_(connection), counters_(counters), failed_(failed)
{
}

void PostgresBulkLoad::addBooks(std::int64_t accountId, std::span<const store::BulkBook> books,
                                const Progress &progress)
{
    const char *action = "Cannot add the address books: ";
    // A batch that has already failed cannot be committed, so nothing more is sent.
    if (failed_)
        throw store::StoreError(std::string(action) + store::texts::BatchUndone);
    if (books.empty())
        return;
    try {
        load(accountId, books, progress);
    } catch (const postgres::PgError &error) {
        // Any failure leaves rows half copied in the transaction; marking the batch failed stops
        // it from being committed.
        failed_ = true;
        throw store::StoreError(action + explain(error));
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void PostgresBulkLoad::load(std::int64_t accountId, std::span<const store::BulkBook> books,
                            const Progress &progress)
{
    constexpr std::int32_t Own = static_cast<std::int32_t>(store::BookKind::Own);
    // This must run before the entry and field copies: it turns off the per-statement version
    // triggers on those inserts for this transaction only.
    connection_.exec(BulkLoadSql);
    {
        CopyIn copy(connection_, CopyBooksSql);
        for (const store::BulkBook &book : books)
            copy.row(3).int64(accountId).int32(Own).bytes(book.name);
        copy.finish();
    }
    // Takes the account's `books.size()` newest ids and puts them back in ascending order. For
    // example, with three books sent and ids 101, 102 and 103, the query finds 103, 102, 101 and
    // returns 101, 102, 103, matching `books[0..2]`.
    const std::vector<std::int64_t> bookIds = ids(connection_.exec(
        NewBookIdsSql, Params().int64(accountId).int64(static_cast<std::int64_t>(books.size()))));
    if (bookIds.size() != books.size())
        throw store::StoreError("Cannot add the address books: the books copied cannot be found again");

    // The entry count is needed later to check the ids read back, and both totals let empty copies
    // be skipped.
    std::size_t entryCount = 0;
    bool anyDefinition = false;
    for (const store::BulkBook &book : books) {
        entryCount += book.entries ? book.entries->size() : 0;
        anyDefinition = anyDefinition || !book.definitions.empty();
    }
    if (anyDefinition) {
        CopyIn copy(connection_, CopyDefinitionsSql);
        for (std::size_t book = 0; book < books.size(); ++book)
            for (const store::DefinitionRecord &definition : books[book].definitions)
                copy.row(4).int64(bookIds[book]).int64(accountId).bytes(definition.name).int32(definition.type);
        copy.finish();
    }
    // The books' versions are not moved by the triggers here, so the counters are touched by hand.
    for (const std::int64_t bookId : bookIds)
        counters_.touchBook(bookId);
    counters_.touchBookList();
    // Books with no entries end the load after the books and their definitions are copied.
    if (entryCount == 0)
        return;

    {
        // Entries are sent book by book, in each snapshot's order; the field copy below walks them
        // in the same order.
        CopyIn copy(connection_, CopyEntriesSql);
        for (std::size_t book = 0; book < books.size(); ++book) {
            if (!books[book].entries)
                continue;
            const store::EntrySnapshot &entries = *books[book].entries;
            for (std::size_t entry = 0; entry < entries.size(); ++entry)
                copy.row(3).int64(bookIds[book]).int64(accountId).bytes(entries.displayName(entry));
        }
        copy.finish();
    }
    const std::vector<std::int64_t> entryIds = ids(connection_.exec(
        NewEntryIdsSql, Params().int64(accountId).int64(bookIds.front()).int64(bookIds.back())));
    // A mismatch would make `entryIds[sent]` name the wrong entry, or read past the end.
    if (entryIds.size() != entryCount)
        throw store::StoreError("Cannot add the address books: the entries copied cannot be found again");

    // The fields are most of the data: progress goes with them.
    CopyIn copy(connection_, CopyFieldsSql);
    // `sent` counts entries in copy order, and so indexes `entryIds`.
    std::size_t sent = 0;
    for (const store::BulkBook &book : books) {
        if (!book.entries)
            continue;
        const store::EntrySnapshot &entries = *book.entries;
        for (std::size_t entry = 0; entry < entries.size(); ++entry) {
            const std::int64_t entryId = entryIds[sent];
            for (const store::EntrySnapshot::Field &field : entries.fields(entry))
                copy.row(5)
                    .int64(entryId)
                    .int64(accountId)
                    .bytes(entries.name(field))
                    .int32(field.type)
                    .bytes(entries.value(field));
            // Progress is reported once per `ProgressStep` entries, not per field, and not for the
            // last partial step. For example, with 2,500 entries and a step of 1,000, progress is
            // called with 1,000 and 2,000 only.
            if (++sent % store::BulkLoad::ProgressStep == 0 && progress)
                progress(sent);
        }
    }
    copy.finish();
}

} // namespace collab::backend
