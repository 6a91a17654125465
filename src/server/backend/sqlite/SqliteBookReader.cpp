/*
 * Reads one book's entries on the reader's own thread and connection. read hands the request to
 * queue_, whose worker calls serve; serve runs readBook and turns any exception into a failure of
 * the BookEntries. readBook opens a read-only connection the first time it is needed, counts the
 * book's entries and publishes that count. It then publishes the rows in snapshots of the chunk
 * size, all inside one read transaction.
 */
#include "SqliteBookReader.h"

#include "FieldPack.h"
#include "SqliteFailures.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "sqlite/SqliteError.h"
#include "sqlite/Transaction.h"

#include <algorithm>

namespace collab::backend {

using namespace store;

namespace {

constexpr const char *ReadFailure = "Cannot read the entries: ";

} // namespace

std::size_t addEntryRows(sqlite::Statement &rows, EntrySnapshot::Builder &into, std::size_t limit)
{
    std::size_t added = 0;
    fieldpack::Field field;
    // The limit is tested before step, so no row past the chunk is consumed; the statement keeps
    // its place for the next call.
    while (added < limit && rows.step()) {
        const std::int64_t entryId = rows.integer(0);
        into.addEntry(entryId, rows.textView(1));
        fieldpack::Reader reader(rows.blobView(2));
        while (reader.next(field))
            into.addField(fieldpack::fieldId(entryId, field.number), field.name, field.type, field.value);
        ++added;
    }
    return added;
}

SqliteBookReader::SqliteBookReader(std::filesystem::path path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs),
      queue_([this](std::int64_t bookId, BookEntries &into) { serve(bookId, into); })
{
}

SqliteBookReader::~SqliteBookReader() = default;

void SqliteBookReader::read(std::int64_t bookId, std::shared_ptr<BookEntries> into)
{
    queue_.read(bookId, std::move(into));
}

void SqliteBookReader::serve(std::int64_t bookId, BookEntries &into)
{
    try {
        readBook(bookId, into);
    } catch (const sqlite::SqliteError &error) {
        into.fail(ReadFailure + explain(error));
        db_.reset(); // a connection that failed is opened afresh for the next read
    } catch (const fieldpack::Malformed &) {
        into.fail(std::string(ReadFailure) + texts::MalformedFields);
    } catch (const std::exception &error) {
        into.fail(ReadFailure + std::string(error.what()));
    }
}

void SqliteBookReader::readBook(std::int64_t bookId, BookEntries &into)
{
    if (!db_) {
        db_ = std::make_unique<sqlite::Database>(path_, sqlite::Database::Access::ReadOnly);
        db_->setBusyTimeout(busyTimeoutMs_);
    }
    sqlite::Transaction transaction(*db_, sqlite::Transaction::Kind::Read);
    std::size_t count = 0;
    {
        sqlite::Query query(db_->cached(EntryCountOfBookSql));
        query->bind(1, bookId);
        // No row gives a count of 0, and the loop below then publishes no chunk.
        count = query->step() ? static_cast<std::size_t>(query->integer(0)) : 0;
    }
    into.publishCount(count);

    sqlite::Query rows(db_->cached(EntriesOfBookSql));
    rows->bind(1, bookId);
    for (std::size_t done = 0; done < count;) {
        // Tested between chunks, so closing the store ends a read at its next chunk boundary.
        if (queue_.stopping())
            throw StoreError("the store was closed");
        // Example: 250 entries with chunk size 100 give chunks of 100, 100 and 50.
        const std::size_t wanted = std::min(into.chunkSize(), count - done);
        EntrySnapshot::Builder chunk;
        // Inside one transaction the count and the rows must agree, so running short of rows is
        // reported as malformed entries.
        if (addEntryRows(*rows, chunk, wanted) != wanted)
            throw StoreError(texts::MalformedEntries);
        into.publishChunk(std::make_shared<const EntrySnapshot>(chunk.finish()));
        done += wanted;
    }
    transaction.commit();
}

} // namespace collab::backend
