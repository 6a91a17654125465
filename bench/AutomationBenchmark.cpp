// The cost of late-bound calls: one call alone (LateBoundCall.cpp), and a
// walk shaped like the main window's display refresh through the SQLite
// server and through the scripted in-memory server, printed side by side,
// the SQLite walk beside its floor: its calls times the one call. The same
// walk over plain objects (PlainObjectBook.h) splits the SQLite walk's cost
// into what its calls cost in the layer and what the server adds.
#include "BenchBooks.h"
#include "BenchReport.h"
#include "InterleavedFloors.h"
#include "LateBoundCall.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

using automation::Variant;

namespace {

void recordWalk(benchmark::State &state, std::int64_t calls)
{
    state.counters["calls"] = double(calls);
}

void BM_RefreshWalk_Scripted(benchmark::State &state)
{
    automation::initialize();
    scripted::ScriptedServer server;
    benchbooks::fillScripted(server, int(state.range(0)));
    server.setRecording(false); // a recording double would measure its own bookkeeping
    Variant session = server.createSession();
    session.invoke("Login", {Variant::omitted()});
    const Variant book = benchbooks::benchBook(session);
    std::int64_t calls = 0;
    for (auto _ : state)
        calls = benchbooks::refreshWalk(book);
    recordWalk(state, calls);
}
BENCHMARK(BM_RefreshWalk_Scripted)->Arg(1000)->Unit(benchmark::kMillisecond);

// Each walk is followed by its floors, timed beside it (InterleavedFloors.h).
void BM_RefreshWalk_Sqlite(benchmark::State &state)
{
    automation::initialize();
    benchbooks::SqliteBook store(int(state.range(0)));
    const Variant session = store.session();
    const Variant book = benchbooks::benchBook(session);
    std::int64_t calls = benchbooks::refreshWalk(book); // the book read once, as a refresh finds it
    benchbooks::InterleavedFloors floors(calls);
    for (auto _ : state) {
        const auto started = floors.start();
        calls = benchbooks::refreshWalk(book);
        floors.stop(started);
        state.PauseTiming();
        floors.measure();
        state.ResumeTiming();
    }
    recordWalk(state, calls);
    floors.report(state);
}
BENCHMARK(BM_RefreshWalk_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);


// A command that adds one field to every entry of a held collection, then
// reads each entry's last field back: every write must not cost a re-read
// of the whole book. Each iteration starts from a fresh copy of the book.
void BM_AddFieldLoop_Sqlite(benchmark::State &state)
{
    automation::initialize();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<benchbooks::SqliteBook>(int(state.range(0)));
        // Closed before the store goes: closing the connection checkpoints it.
        std::optional<Variant> held = benchbooks::benchEntries(store->session());
        const Variant &entries = *held;
        state.ResumeTiming();

        const int n = automation::toInt32(entries.get("Count"));
        for (int i = 1; i <= n; ++i)
            entries.call("Item", {Variant(i)}).get("Fields").call("Add", {"Test Field", 1, std::to_string(i)});
        const int after = automation::toInt32(entries.get("Count"));
        for (int i = 1; i <= after; ++i) {
            const Variant fields = entries.call("Item", {Variant(i)}).get("Fields");
            benchmark::DoNotOptimize(
                automation::toText(fields.call("Item", {fields.get("Count")}).get("Value")));
        }

        state.PauseTiming();
        held.reset();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddFieldLoop_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

// Prints the two walks side by side after the run, and the SQLite walk's
// goal: at most 1.5 times its calls at the cost of one late-bound call,
// timed beside each walk.
class RatioReporter : public benchbooks::TableReporter {
protected:
    void printTable() override
    {
        const double sqliteMs = seconds("BM_RefreshWalk_Sqlite/1000") * 1e3;
        const double memoryMs = seconds("BM_RefreshWalk_Scripted/1000") * 1e3;
        const double sqliteCalls = counter("BM_RefreshWalk_Sqlite/1000", "calls");
        const double memoryCalls = counter("BM_RefreshWalk_Scripted/1000", "calls");
        if (sqliteMs > 0 && memoryMs > 0)
            std::printf("\nRefresh walk, 1,000 entries x 8 fields, %.0f calls:\n"
                        "  SQLite server     %8.2f ms  (%.0f ns per call)\n"
                        "  in-memory server  %8.2f ms  (%.0f ns per call)\n"
                        "  ratio SQLite / in-memory: %.2fx\n",
                        sqliteCalls, sqliteMs, sqliteMs * 1e6 / sqliteCalls, memoryMs, memoryMs * 1e6 / memoryCalls,
                        sqliteMs / memoryMs);
        const std::string run = "BM_RefreshWalk_Sqlite/1000";
        const double figureMs = counter(run, "figure_ms");
        const double bareMs = counter(run, "floor_ms");
        const double plainMs = counter(run, "plain_ms");
        if (figureMs > 0 && bareMs > 0 && plainMs > 0)
            std::printf("\nWhere the SQLite walk's time goes, per call (medians, each walk followed by its floors):\n"
                        "  the bare late-bound call                %6.1f ns\n"
                        "  the same calls on plain objects         %6.1f ns  (%.2fx the bare call: the calls' shapes)\n"
                        "  the same calls on the SQLite server     %6.1f ns  (%.2fx the plain objects: the server)\n",
                        bareMs * 1e6 / sqliteCalls, plainMs * 1e6 / sqliteCalls, plainMs / bareMs,
                        figureMs * 1e6 / sqliteCalls, figureMs / plainMs);
        char baseline[96];
        std::snprintf(baseline, sizeof baseline, "%.0f calls x late-bound call (%.1f ns), timed beside it",
                      sqliteCalls, bareMs * 1e6 / sqliteCalls);
        std::printf("\n");
        benchbooks::recordGoal({"Refresh walk, 1,000 x 8 book, SQLite", figureMs, baseline, bareMs, "ms", 1.5});
        // Not a goal of its own: what the server adds to the same calls.
        std::snprintf(baseline, sizeof baseline, "the same calls on plain objects (%.1f ns a call), timed beside it",
                      plainMs * 1e6 / sqliteCalls);
        benchbooks::recordGoal({"  the same, against its calls on plain objects", figureMs, baseline, plainMs, "ms",
                                1.5});
    }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
