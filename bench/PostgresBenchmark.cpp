// The PostgreSQL store beside the SQLite store, in one run: the display
// refresh (the book looked up by name, then the walk over 1,000 entries x 8
// fields), start-up to a filled grid for a 50,000-entry book, and Add
// Record's changes (an entry and its six fields, seven commits). PostgreSQL
// runs over its local socket in the cluster scripts/with-postgres.sh starts;
// round trips per operation are counted on the client.
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"
#include "PostgresBook.h"

#include "automation/Runtime.h"
#include "postgres/Connection.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/StringGrid.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using automation::Variant;
using benchbooks::Server;
using collab::postgres::Connection;

namespace {

// Round trips per iteration, from the client's count.
class RoundTrips {
public:
    explicit RoundTrips(benchmark::State &state) : state_(state), start_(Connection::roundTrips()) {}
    ~RoundTrips()
    {
        if (state_.iterations() > 0)
            state_.counters["round_trips"] =
                double(Connection::roundTrips() - start_) / double(state_.iterations());
    }

private:
    benchmark::State &state_;
    std::uint64_t start_;
};

// Whether the chosen store can be measured; skips the benchmark when not.
bool reachable(benchmark::State &state, Server server)
{
    if (server == Server::Postgres && !benchbooks::PostgresBook::available()) {
        state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
        return false;
    }
    return true;
}

// What RefreshDisplay asks of the server: the book by name from the
// account's collection, then the walk over its entries.
void measureRefresh(benchmark::State &state, Server server)
{
    if (!reachable(state, server))
        return;
    const auto book = benchbooks::storedBook(server, int(state.range(0)));
    automation::initialize();
    const Variant session = book->session();
    RoundTrips trips(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(benchbooks::refreshWalk(benchbooks::benchBook(session)));
}

void BM_Refresh_Sqlite(benchmark::State &state)
{
    measureRefresh(state, Server::Sqlite);
}
BENCHMARK(BM_Refresh_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Refresh_Postgres(benchmark::State &state)
{
    measureRefresh(state, Server::Postgres);
}
BENCHMARK(BM_Refresh_Postgres)->Arg(1000)->Unit(benchmark::kMillisecond);

// Windows, login, the first book, then the bench book on display.
void measureStartUp(benchmark::State &state, Server server)
{
    if (!reachable(state, server))
        return;
    const benchbooks::InstalledBook book(server, int(state.range(0)));
    RoundTrips trips(state);
    for (auto _ : state) {
        auto program = std::make_unique<addressbook::Program>();
        if (!benchbooks::startOnBenchBook(*program))
            return state.SkipWithError("start-up failed");
        if (program->AddressBookPelgarMainForm->DisplayStringGrid->rowCount() < 2)
            return state.SkipWithError("the grid was not filled");
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

void BM_StartUp_Sqlite(benchmark::State &state)
{
    measureStartUp(state, Server::Sqlite);
}
BENCHMARK(BM_StartUp_Sqlite)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartUp_Postgres(benchmark::State &state)
{
    measureStartUp(state, Server::Postgres);
}
BENCHMARK(BM_StartUp_Postgres)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The changes of Add Record: an entry, then its six fields, each a call
// that returns committed.
void measureAddRecord(benchmark::State &state, Server server)
{
    if (!reachable(state, server))
        return;
    const auto book = benchbooks::storedBook(server, int(state.range(0)));
    automation::initialize();
    const Variant session = book->session();
    const Variant entries = benchbooks::benchEntries(session);
    RoundTrips trips(state);
    int n = 0;
    for (auto _ : state) {
        const std::string name = "Added " + std::to_string(++n);
        const Variant fields = entries.call("Add", {name}).get("Fields");
        for (const std::string_view field : benchbooks::ColumnFields)
            fields.call("Add", {field, 1, name});
    }
}

void BM_AddRecord_Sqlite(benchmark::State &state)
{
    measureAddRecord(state, Server::Sqlite);
}
BENCHMARK(BM_AddRecord_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_AddRecord_Postgres(benchmark::State &state)
{
    measureAddRecord(state, Server::Postgres);
}
BENCHMARK(BM_AddRecord_Postgres)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor under every acknowledged change on PostgreSQL: a raw one-row
// insert committed with synchronous commit, over the same socket (the
// SQLite floor, BM_FsyncFloor_InsertCommit, is linked in beside it).
void BM_CommitFloor_Postgres(benchmark::State &state)
{
    if (!reachable(state, Server::Postgres))
        return;
    benchbooks::PostgresBook book(1);
    Connection connection(book.adminUri());
    connection.script("SET synchronous_commit = on; CREATE TABLE floor(x integer)");
    for (auto _ : state)
        connection.exec("INSERT INTO floor VALUES (1)");
}
BENCHMARK(BM_CommitFloor_Postgres)->Unit(benchmark::kMillisecond);

// Prints each PostgreSQL figure as a ratio to SQLite's of the same run.
class RatioReporter : public benchbooks::TableReporter {
public:
    RatioReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        std::printf("\nPostgreSQL (local socket) / SQLite, same run:\n");
        printRow("Refresh/1000", "BM_Refresh_Sqlite/1000", "BM_Refresh_Postgres/1000");
        printRow("StartUp/50000", "BM_StartUp_Sqlite/50000", "BM_StartUp_Postgres/50000");
        printRow("AddRecord/1000", "BM_AddRecord_Sqlite/1000", "BM_AddRecord_Postgres/1000");
        printRow("CommitFloor/", "BM_FsyncFloor_InsertCommit", "BM_CommitFloor_Postgres");
    }

private:
    void printRow(const char *what, const std::string &sqliteName, const std::string &postgresName) const
    {
        const Run *sqlite = find(sqliteName);
        const Run *postgres = find(postgresName);
        if (!sqlite || !postgres)
            return;
        const double sqliteMs = ms(*sqlite);
        const double postgresMs = ms(*postgres);
        if (sqliteMs <= 0 || postgresMs <= 0)
            return;
        const auto trips = postgres->counters.find("round_trips");
        std::printf("  %-15s SQLite %9.3f ms   PostgreSQL %9.3f ms   ratio %.2fx   round trips %.1f\n", what,
                    sqliteMs, postgresMs, postgresMs / sqliteMs,
                    trips == postgres->counters.end() ? 0.0 : trips->second.value);
    }

    static double ms(const Run &run)
    {
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
