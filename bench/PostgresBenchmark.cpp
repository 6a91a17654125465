// The PostgreSQL store beside the SQLite store, in one run: the display
// refresh (the book looked up by name, then the walk over 1,000 entries x 8
// fields), start-up to a filled grid for a 50,000-entry book, and Add
// Record's changes (an entry and its six fields, seven commits). PostgreSQL
// runs over its local socket in the cluster scripts/with-postgres.sh starts;
// round trips per operation are counted on the client.
#include "BenchBooks.h"
#include "PostgresBook.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"
#include "automation/Text.h"
#include "postgres/Connection.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/StringGrid.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

using automation::Variant;
using collab::postgres::Connection;

namespace {

constexpr std::array<const char *, 6> ColumnFields = {"Last Name",      "First Name",     "Office Phone Number",
                                                      "User ID",        "E-Mail Address", "Test Field"};

// What RefreshDisplay asks of the server: the book by name from the
// account's collection, then per entry Item, Fields, Count, and per field
// six Item+Name tests and Item+Value on a match (as automation_benchmark's
// walk, with the look-up in front).
void refresh(const Variant &session)
{
    const Variant entries = benchbooks::benchBook(session).get("AddressBookEntries");
    const int count = automation::toInt32(entries.get("Count"));
    for (int r = 1; r <= count; ++r) {
        const Variant fields = entries.call("Item", {Variant(r)}).get("Fields");
        const int fieldCount = automation::toInt32(fields.get("Count"));
        for (int j = 1; j <= fieldCount; ++j) {
            for (const char *column : ColumnFields) {
                const std::string name = automation::toText(fields.call("Item", {Variant(j)}).get("Name"));
                if (automation::equalsIgnoreAsciiCase(name, column))
                    benchmark::DoNotOptimize(automation::toText(fields.call("Item", {Variant(j)}).get("Value")));
            }
        }
    }
}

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

template <typename Book>
void measureRefresh(benchmark::State &state, const Book &book)
{
    automation::initialize();
    const Variant session = book.session();
    RoundTrips trips(state);
    for (auto _ : state)
        refresh(session);
}

void BM_Refresh_Sqlite(benchmark::State &state)
{
    measureRefresh(state, benchbooks::SqliteBook(int(state.range(0))));
}
BENCHMARK(BM_Refresh_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Refresh_Postgres(benchmark::State &state)
{
    if (!benchbooks::PostgresBook::available())
        return state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
    measureRefresh(state, benchbooks::PostgresBook(int(state.range(0))));
}
BENCHMARK(BM_Refresh_Postgres)->Arg(1000)->Unit(benchmark::kMillisecond);

// Windows, login, the first book, then the bench book on display.
template <typename Book>
void measureStartUp(benchmark::State &state, const Book &book)
{
    book.install();
    RoundTrips trips(state);
    for (auto _ : state) {
        auto program = std::make_unique<addressbook::Program>();
        if (!program->createWindows())
            return state.SkipWithError("start-up failed");
        auto &main = *program->AddressBookPelgarMainForm;
        main.AddressBookComboBox->setEditText(QString::fromLatin1(benchbooks::BookName));
        main.RefreshDisplay();
        if (main.DisplayStringGrid->rowCount() < 2)
            return state.SkipWithError("the grid was not filled");
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

void BM_StartUp_Sqlite(benchmark::State &state)
{
    measureStartUp(state, benchbooks::SqliteBook(int(state.range(0))));
}
BENCHMARK(BM_StartUp_Sqlite)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartUp_Postgres(benchmark::State &state)
{
    if (!benchbooks::PostgresBook::available())
        return state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
    measureStartUp(state, benchbooks::PostgresBook(int(state.range(0))));
}
BENCHMARK(BM_StartUp_Postgres)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The changes of Add Record: an entry, then its six fields, each a call
// that returns committed.
template <typename Book>
void measureAddRecord(benchmark::State &state, const Book &book)
{
    automation::initialize();
    const Variant session = book.session();
    const Variant entries = benchbooks::benchEntries(session);
    RoundTrips trips(state);
    int n = 0;
    for (auto _ : state) {
        const std::string name = "Added " + std::to_string(++n);
        const Variant fields = entries.call("Add", {name}).get("Fields");
        for (const char *field : ColumnFields)
            fields.call("Add", {field, 1, name});
    }
}

void BM_AddRecord_Sqlite(benchmark::State &state)
{
    measureAddRecord(state, benchbooks::SqliteBook(int(state.range(0))));
}
BENCHMARK(BM_AddRecord_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_AddRecord_Postgres(benchmark::State &state)
{
    if (!benchbooks::PostgresBook::available())
        return state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
    measureAddRecord(state, benchbooks::PostgresBook(int(state.range(0))));
}
BENCHMARK(BM_AddRecord_Postgres)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor under every acknowledged change on PostgreSQL: a raw one-row
// insert committed with synchronous commit, over the same socket (the
// SQLite floor, BM_FsyncFloor_InsertCommit, is linked in beside it).
void BM_CommitFloor_Postgres(benchmark::State &state)
{
    if (!benchbooks::PostgresBook::available())
        return state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
    benchbooks::PostgresBook book(1);
    Connection connection(book.adminUri());
    connection.script("SET synchronous_commit = on; CREATE TABLE floor(x integer)");
    for (auto _ : state)
        connection.exec("INSERT INTO floor VALUES (1)");
}
BENCHMARK(BM_CommitFloor_Postgres)->Unit(benchmark::kMillisecond);

// Prints each PostgreSQL figure as a ratio to SQLite's of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions, the medians.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            ms_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (auto trips = run.counters.find("round_trips"); trips != run.counters.end())
                trips_[name] = trips->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nPostgreSQL (local socket) / SQLite, same run:\n");
        for (const char *what : {"Refresh/1000", "StartUp/50000", "AddRecord/1000", "CommitFloor/"}) {
            const std::string op(what);
            const std::string slash = op.substr(op.find('/'));
            const std::string base = op.substr(0, op.find('/'));
            const std::string sqlite =
                base == "CommitFloor" ? "BM_FsyncFloor_InsertCommit" : "BM_" + base + "_Sqlite" + slash;
            const std::string postgres = "BM_" + base + "_Postgres" + (base == "CommitFloor" ? "" : slash);
            auto find = [this](const std::string &prefix) {
                for (const auto &[name, ms] : ms_)
                    if (name.rfind(prefix, 0) == 0)
                        return std::pair<std::string, double>(name, ms);
                return std::pair<std::string, double>({}, 0.0);
            };
            const auto [sqliteName, sqliteMs] = find(sqlite);
            const auto [postgresName, postgresMs] = find(postgres);
            if (sqliteMs <= 0 || postgresMs <= 0)
                continue;
            std::printf("  %-15s SQLite %9.3f ms   PostgreSQL %9.3f ms   ratio %.2fx   round trips %.1f\n", what,
                        sqliteMs, postgresMs, postgresMs / sqliteMs, trips_[postgresName]);
        }
    }

private:
    std::map<std::string, double> ms_;
    std::map<std::string, double> trips_;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
