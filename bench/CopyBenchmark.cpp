// addresspelgar-store --copy-to's copy (StoreCopy) of a SQLite store of
// 50,000 entries x 6 fields into an empty PostgreSQL store, beside its floor
// in the same run and cluster: a raw COPY of the same account, book, entry
// and field rows into the same tables, in one transaction, committed with
// synchronous commit as the store's are. Needs a cluster: scripts/bench.sh
// runs it through scripts/with-postgres.sh.

#include "BenchBooks.h"
#include "BenchReport.h"
#include "PostgresBook.h"

#include "admin/StoreCopy.h"
#include "backend/Backends.h"
#include "postgres/Connection.h"
#include "postgres/CopyIn.h"
#include "store/Batch.h"
#include "store/Store.h"
#include "store/StoreTexts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using collab::postgres::Connection;
using collab::postgres::CopyIn;

// 50,000 entries of 6 fields give 300,000 field rows, the number the copy is checked against.
constexpr int Entries = 50000;
constexpr int Fields = 6;

// Field names come from the shared bench book, so the source store and the raw COPY use the same
// names.
std::string fieldName(int field)
{
    return benchbooks::fieldName(field);
}

// The source: the bench user with one book of `Entries` entries of `Fields`
// fields (the bench book's first six), made once for the whole run.
class SourceStore {
public:
    // All entries and fields are added inside one batch and committed once at the end; each
    // entry's display name is the value of its field 0.
    SourceStore()
    {
        char pattern[] = "/tmp/addresspelgar-copy-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        folder_ = pattern;
        collab::store::Store store(collab::backend::openBackend(options()));
        collab::store::Batch batch(store);
        const std::int64_t account = store.login(benchbooks::benchUser()).id;
        const std::int64_t book = store.addBook(account, benchbooks::BookName).id;
        for (int e = 1; e <= Entries; ++e) {
            const std::int64_t entry = store.addEntry(book, benchbooks::fieldValue(e, 0)).id;
            for (int f = 0; f < Fields; ++f)
                store.addField(entry, fieldName(f), 1, benchbooks::fieldValue(e, f));
        }
        batch.commit();
    }
    // The error_code overload keeps the removal from throwing out of the destructor.
    ~SourceStore()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Each call gives fresh options on the same file, so every benchmark opens its own Store on
    // the shared source.
    collab::store::StoreOptions options() const { return collab::store::StoreOptions{folder_ / "source.sqlite"}; }

private:
    std::filesystem::path folder_;
};

const SourceStore &source()
{
    // Built on the first call, before any timed region, and shared by every iteration and
    // benchmark for the rest of the run.
    static const SourceStore store;
    return store;
}

collab::store::StoreOptions administrator(const benchbooks::EmptyPostgresStore &target)
{
    collab::store::StoreOptions options;
    options.path = target.adminUri();
    // Connects as the administrator of the target cluster.
    options.forOthers = true; // the copy makes the accounts of others
    return options;
}

bool reachable(benchmark::State &state)
{
    if (benchbooks::PostgresBook::available())
        return true;
    state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
    return false;
}

void BM_Copy_SqliteToPostgres(benchmark::State &state)
{
    if (!reachable(state))
        return;
    // The source is opened once; only the copy itself is inside the timed region.
    collab::store::Store from(collab::backend::openBackend(source().options()));
    std::unique_ptr<benchbooks::EmptyPostgresStore> target;
    std::unique_ptr<collab::store::Store> to;
    std::uint64_t trips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The old Store is closed before assigning target destroys the database it was connected
        // to.
        to.reset();
        target = std::make_unique<benchbooks::EmptyPostgresStore>();
        to = std::make_unique<collab::store::Store>(collab::backend::openBackend(administrator(*target)));
        // The count of round trips is read before and after the copy, so the difference is this
        // copy's alone.
        const std::uint64_t before = Connection::roundTrips();
        state.ResumeTiming();
        const auto summary = collab::admin::StoreCopy::copy(from, *to);
        // 50,000 × 6 = 300,000; any other field count marks the run as failed.
        if (summary.fields != static_cast<std::size_t>(Entries) * Fields)
            state.SkipWithError("the copy did not copy every field");
        trips += Connection::roundTrips() - before;
    }
    to.reset();
    // kAvgIterations divides the sum by the iteration count, giving round trips per copy.
    state.counters["round_trips"] = benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Copy_SqliteToPostgres)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows as the copy writes, ready in memory: the person and their
// account, the account's entry of the system address book with its four
// fields, the book, its entries and their fields; with ids of their own.
void copyFloor(Connection &connection, std::int64_t systemBook)
{
    const collab::store::UserIdentity user = benchbooks::benchUser();
    connection.script("SET synchronous_commit = on; SET search_path = addresspelgar; BEGIN");
    // Book entries get ids 2 to 50,001, after the directory entry's id 1.
    constexpr std::int64_t Account = 1, Book = 100, DirectoryEntry = 1, FirstEntry = 2;
    {
        CopyIn copy(connection, "COPY person(role, name, first_name, last_name, email) FROM STDIN (FORMAT binary)");
        copy.row(5).bytes(user.userId).bytes(user.name).bytes(user.firstName).bytes(user.lastName).bytes(user.email);
        copy.finish();
    }
    {
        CopyIn copy(connection,
                    "COPY account(id, user_id, name, first_name, last_name, email) FROM STDIN (FORMAT binary)");
        copy.row(6).int64(Account).bytes(user.userId).bytes(user.name).bytes(user.firstName).bytes(user.lastName).bytes(
            user.email);
        copy.finish();
    }
    {
        CopyIn copy(connection, "COPY book(id, account_id, kind, name) FROM STDIN (FORMAT binary)");
        copy.row(4).int64(Book).int64(Account).int32(1).bytes(benchbooks::BookName);
        copy.finish();
    }
    {
        CopyIn copy(connection,
                    "COPY entry(id, book_id, owner_id, account_id, display_name) FROM STDIN (FORMAT binary)");
        // The directory entry sits in the store's own kind-2 book with a null owner and the
        // account set; the book's entries below have the owner set and the account null.
        copy.row(5).int64(DirectoryEntry).int64(systemBook).null().int64(Account).bytes(user.name);
        for (int e = 1; e <= Entries; ++e)
            copy.row(5).int64(FirstEntry + e - 1).int64(Book).int64(Account).null().bytes(
                benchbooks::fieldValue(e, 0));
        copy.finish();
    }
    {
        CopyIn copy(connection, "COPY field(id, entry_id, owner_id, name, type, value) FROM STDIN (FORMAT binary)");
        // Field ids run on from the directory's fields: with k of them, field f of entry e gets id
        // k + (e − 1) × 6 + f + 1.
        std::int64_t id = 0;
        const auto values = collab::store::texts::directoryValues(user);
        for (std::size_t f = 0; f < values.size(); ++f)
            copy.row(6)
                .int64(++id)
                .int64(DirectoryEntry)
                .null()
                .bytes(collab::store::texts::DirectoryFields[f])
                .int32(1)
                .bytes(values[f]);
        for (int e = 1; e <= Entries; ++e)
            for (int f = 0; f < Fields; ++f)
                copy.row(6)
                    .int64(++id)
                    .int64(FirstEntry + e - 1)
                    .int64(Account)
                    .bytes(fieldName(f))
                    .int32(1)
                    .bytes(benchbooks::fieldValue(e, f));
        copy.finish();
    }
    // The one commit of the whole floor, made durable under synchronous_commit.
    connection.script("COMMIT");
}

void BM_CopyFloor_Postgres(benchmark::State &state)
{
    if (!reachable(state))
        return;
    std::unique_ptr<benchbooks::EmptyPostgresStore> target;
    std::unique_ptr<Connection> connection;
    for (auto _ : state) {
        state.PauseTiming();
        connection.reset();
        target = std::make_unique<benchbooks::EmptyPostgresStore>();
        connection = std::make_unique<Connection>(target->adminUri());
        // The new store already has its kind-2 book; its id is read untimed and given to the
        // directory entry.
        const std::int64_t systemBook =
            connection->exec("SELECT id FROM addresspelgar.book WHERE kind = 2").integer(0, 0);
        state.ResumeTiming();
        copyFloor(*connection, systemBook);
    }
    connection.reset();
}
BENCHMARK(BM_CopyFloor_Postgres)->Unit(benchmark::kMillisecond)->Iterations(3);

class FloorReporter : public benchbooks::TableReporter {
public:
    // The table is built from the median of repetitions.
    FloorReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        // Both figures come from the same run and cluster; the copy's goal allows it 2.0 against
        // the floor.
        const double copyMs = seconds("BM_Copy_SqliteToPostgres") * 1e3;
        const double floorMs = seconds("BM_CopyFloor_Postgres") * 1e3;
        std::printf("\nCopy of 50,000 x 6 fields, SQLite to PostgreSQL: %.0f ms (%.0f round trips); raw COPY of the "
                    "same rows: %.0f ms\n",
                    copyMs, counter("BM_Copy_SqliteToPostgres", "round_trips"), floorMs);
        benchbooks::recordGoal({"Copy a store to PostgreSQL (50,000 x 6 fields, from SQLite)", copyMs,
                                "raw COPY of the same rows, one transaction", floorMs, "ms", 2.0});
    }
};

} // namespace

int main(int argc, char **argv)
{
    FloorReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
