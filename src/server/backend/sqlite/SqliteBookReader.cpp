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
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs)
{
}

SqliteBookReader::~SqliteBookReader()
{
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Reads never started fail rather than leave a walk waiting.
    for (Request &request : queue_)
        request.into->fail(std::string(ReadFailure) + "the store was closed");
}

void SqliteBookReader::read(std::int64_t bookId, std::shared_ptr<BookEntries> into)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Request{bookId, std::move(into)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void SqliteBookReader::run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_.load() || !queue_.empty(); });
            if (stopping_.load())
                return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        serve(request);
    }
}

void SqliteBookReader::serve(const Request &request)
{
    try {
        readBook(request);
    } catch (const sqlite::SqliteError &error) {
        request.into->fail(ReadFailure + explain(error));
        db_.reset(); // a connection that failed is opened afresh for the next read
    } catch (const fieldpack::Malformed &) {
        request.into->fail(std::string(ReadFailure) + texts::MalformedFields);
    } catch (const std::exception &error) {
        request.into->fail(ReadFailure + std::string(error.what()));
    }
}

void SqliteBookReader::readBook(const Request &request)
{
    if (!db_) {
        db_ = std::make_unique<sqlite::Database>(path_, sqlite::Database::Access::ReadOnly);
        db_->setBusyTimeout(busyTimeoutMs_);
    }
    BookEntries &into = *request.into;
    sqlite::Transaction transaction(*db_, sqlite::Transaction::Kind::Read);
    std::size_t count = 0;
    {
        sqlite::Query query(db_->cached(EntryCountOfBookSql));
        query->bind(1, request.bookId);
        count = query->step() ? static_cast<std::size_t>(query->integer(0)) : 0;
    }
    into.publishCount(count);

    sqlite::Query rows(db_->cached(EntriesOfBookSql));
    rows->bind(1, request.bookId);
    for (std::size_t done = 0; done < count;) {
        if (stopping_.load())
            throw StoreError("the store was closed");
        const std::size_t wanted = std::min(into.chunkSize(), count - done);
        EntrySnapshot::Builder chunk;
        if (addEntryRows(*rows, chunk, wanted) != wanted)
            throw StoreError(texts::MalformedEntries);
        into.publishChunk(std::make_shared<const EntrySnapshot>(chunk.finish()));
        done += wanted;
    }
    transaction.commit();
}

} // namespace collab::backend
