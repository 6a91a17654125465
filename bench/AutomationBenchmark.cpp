// The cost of late-bound calls: one call alone, and a walk shaped like the
// main window's display refresh through the SQLite server and through the
// scripted in-memory server, printed side by side.
#include "BenchBooks.h"
#include "BenchReport.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"
#include "automation/ServerObject.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

using automation::Variant;

namespace {

// The smallest server object: one read-only property.
class Counter final : public automation::ServerObject {
public:
    static constexpr automation::DispId CountId = 1;

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {
            {"Name", 0, automation::PropertyGet | automation::Method, 0, 0},
            {"Count", CountId, automation::PropertyGet | automation::Method, 0, 0},
        };
        return table;
    }
    void invokeMember(automation::DispId, unsigned, std::span<Variant>, Variant *result) override
    {
        setResult(result, Variant(std::int32_t(42)));
    }
};

void BM_LateBoundCall(benchmark::State &state)
{
    automation::initialize();
    const Variant counter = Variant::adopt(new Counter);
    for (auto _ : state)
        benchmark::DoNotOptimize(automation::toInt32(counter.get("Count")));
    state.SetLabel("resolve + invoke + integer result");
}
BENCHMARK(BM_LateBoundCall);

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

void BM_RefreshWalk_Sqlite(benchmark::State &state)
{
    automation::initialize();
    benchbooks::SqliteBook store(int(state.range(0)));
    const Variant session = store.session();
    const Variant book = benchbooks::benchBook(session);
    std::int64_t calls = 0;
    for (auto _ : state)
        calls = benchbooks::refreshWalk(book);
    recordWalk(state, calls);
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

// Prints the two walks side by side after the run.
class RatioReporter : public benchbooks::TableReporter {
protected:
    void printTable() override
    {
        const Run *sqlite = find("BM_RefreshWalk_Sqlite");
        const Run *memory = find("BM_RefreshWalk_Scripted");
        if (!sqlite || !memory)
            return;
        const double sqliteMs = sqlite->GetAdjustedRealTime();
        const double memoryMs = memory->GetAdjustedRealTime();
        const double sqliteCalls = sqlite->counters.at("calls").value;
        const double memoryCalls = memory->counters.at("calls").value;
        std::printf("\nRefresh walk, 1,000 entries x 8 fields, %.0f calls:\n"
                    "  SQLite server     %8.2f ms  (%.0f ns per call)\n"
                    "  in-memory server  %8.2f ms  (%.0f ns per call)\n"
                    "  ratio SQLite / in-memory: %.2fx\n",
                    sqliteCalls, sqliteMs, sqliteMs * 1e6 / sqliteCalls, memoryMs, memoryMs * 1e6 / memoryCalls,
                    sqliteMs / memoryMs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
