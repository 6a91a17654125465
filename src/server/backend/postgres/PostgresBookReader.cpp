#include "PostgresBookReader.h"

#include "PostgresFailures.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include "postgres/Connection.h"
#include "postgres/PgError.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace collab::backend {

using namespace store;
using postgres::Params;
using postgres::PgError;
using postgres::Result;

namespace {

constexpr const char *ReadFailure = "Cannot read the entries: ";

// Our tables first; only reads.
constexpr const char *ReaderSessionSql =
    "SET search_path = addresspelgar; SET default_transaction_read_only = on; SET lock_timeout = '3s'";
// The book's entry count and its entries in id order, each with its fields'
// packs joined (each field keeps its pack, made by the server as the field
// is written: see PostgresSchema), in one statement, so one committed state
// and one round trip: the count is worked out once, before the first row,
// and comes with every row. The server walks the entry index and the field
// index side by side, so each row leaves it as soon as its entry's fields
// are read. The packs come in the order the server met them, which is the
// field index's: unpackFields puts them in id order whatever the plan.
constexpr const char *RowsSql =
    "SELECT (SELECT count(*) FROM entry WHERE book_id = $1), e.id, e.display_name, string_agg(f.packed, ''::bytea) "
    "FROM entry e LEFT JOIN field f ON f.entry_id = e.id WHERE e.book_id = $1 GROUP BY e.id ORDER BY e.id";

} // namespace

void unpackFields(std::string_view packed, EntrySnapshot::Builder &snapshot)
{
    struct Packed {
        std::int64_t id;
        std::int32_t type;
        std::string_view name;
        std::string_view value;
    };
    // Reused by every entry this thread unpacks: a book has many.
    thread_local std::vector<Packed> fields;
    fields.clear();

    const auto need = [&](std::size_t bytes) {
        if (packed.size() < bytes)
            throw StoreError("Cannot read the entries: the database server sent an entry's fields cut short");
    };
    const auto take = [&](std::size_t bytes) {
        need(bytes);
        std::uint64_t number = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            number = number << 8 | static_cast<unsigned char>(packed[i]);
        packed.remove_prefix(bytes);
        return number;
    };
    const auto text = [&] {
        const auto size = static_cast<std::size_t>(take(4)); // a length is never negative
        need(size);
        const std::string_view result = packed.substr(0, size);
        packed.remove_prefix(size);
        return result;
    };
    while (!packed.empty()) {
        const auto id = static_cast<std::int64_t>(take(8));
        const auto type = static_cast<std::int32_t>(static_cast<std::uint32_t>(take(4)));
        const std::string_view name = text();
        const std::string_view value = text();
        fields.push_back(Packed{id, type, name, value});
    }
    // An entry's fields are in the order they were added: id order.
    const auto byId = [](const Packed &a, const Packed &b) { return a.id < b.id; };
    if (!std::is_sorted(fields.begin(), fields.end(), byId))
        std::sort(fields.begin(), fields.end(), byId);
    for (const Packed &field : fields)
        snapshot.addField(field.id, field.name, field.type, field.value);
}

PostgresBookReader::PostgresBookReader(std::string setting)
    : setting_(std::move(setting)), queue_([this](std::int64_t bookId, BookEntries &into) { serve(bookId, into); })
{
}

PostgresBookReader::~PostgresBookReader() = default;

void PostgresBookReader::read(std::int64_t bookId, std::shared_ptr<BookEntries> into)
{
    queue_.read(bookId, std::move(into));
}

void PostgresBookReader::connectEarly()
{
    queue_.start([this] {
        try {
            connect();
        } catch (...) {
            connection_.reset();
        }
    });
}

void PostgresBookReader::serve(std::int64_t bookId, BookEntries &into)
{
    try {
        readBook(bookId, into);
        return;
    } catch (const PgError &error) {
        into.fail(ReadFailure + explainInOpenStore(error));
    } catch (const StoreError &error) {
        into.fail(error.what());
    } catch (const std::exception &error) {
        into.fail(ReadFailure + std::string(error.what()));
    }
    connection_.reset(); // a connection that failed, or was left mid-read, is made afresh for the next read
}

void PostgresBookReader::connect()
{
    connection_ = std::make_unique<postgres::Connection>(setting_);
    connection_->script(ReaderSessionSql);
}

void PostgresBookReader::readBook(std::int64_t bookId, BookEntries &into)
{
    // The connection kept from the last read may have been lost since (the
    // server restarted, or ended the session): a read that finds it so
    // before its first row is made again on a new one, as the store's main
    // connection is made again at its next call.
    const bool kept = connection_ != nullptr;
    if (!kept)
        connect();
    std::size_t count = 0;
    EntrySnapshot::Builder chunk;
    std::size_t inChunk = 0;
    std::size_t done = 0;
    const auto onRow = [&](const Result &row) {
        if (queue_.stopping())
            throw StoreError(std::string(ReadFailure) + "the store was closed");
        if (done + inChunk == 0) {
            count = static_cast<std::size_t>(row.integer(0, 0));
            into.publishCount(count);
        }
        if (done + inChunk == count)
            throw StoreError(std::string(ReadFailure) + texts::MalformedEntries);
        chunk.addEntry(row.integer(0, 1), row.view(0, 2));
        if (!row.isNull(0, 3))
            unpackFields(row.view(0, 3), chunk);
        if (++inChunk == std::min(into.chunkSize(), count - done)) {
            into.publishChunk(std::make_shared<const EntrySnapshot>(chunk.finish()));
            chunk = EntrySnapshot::Builder();
            done += std::exchange(inChunk, 0);
        }
    };
    try {
        connection_->stream(RowsSql, Params().int64(bookId), onRow);
    } catch (const PgError &error) {
        const bool lost = error.connectionLost() || !connection_->connected();
        if (!kept || !lost || done + inChunk != 0)
            throw;
        connect();
        connection_->stream(RowsSql, Params().int64(bookId), onRow);
    }
    if (done + inChunk == 0)
        into.publishCount(0); // no row: the book has no entries now
    else if (done != count)
        throw StoreError(std::string(ReadFailure) + texts::MalformedEntries);
}

} // namespace collab::backend
