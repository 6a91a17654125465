// Add Field then Delete Field across the bench book, through the main
// window's own handlers, on the SQLite server and on the in-memory scripted
// one, beside the fsync floor (FsyncFloor.h) measured around each command.
//
// Every entry of the bench book already carries a "Test Field", so each
// round adds a second one and deletes the first: the book is the same after
// every round. On SQLite each added and each deleted field is a commit of
// its own, so a round is 2n commits (plus the definition's refused add);
// each command runs in a command scope, so they share one sync at its end.
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"
#include "FsyncFloor.h"

#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/StringGrid.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

using namespace addressbook;

namespace {

// Floor commits made before and after each command of a round: a round
// takes seconds, over which the disk's fsync time drifts.
constexpr int FloorCommits = 20;

// Runs rounds on a started program with the bench book on display. Any box
// (a failure report, the information box) means the round went wrong. With
// a floor, floor commits are made around each command, outside the timing.
void measureRounds(benchmark::State &state, benchbooks::FloorProbe *floor = nullptr)
{
    const int entries = int(state.range(0));
    benchbooks::ShownProgram shown;
    if (!shown.started())
        return state.SkipWithError("start-up failed");
    Program &program = shown.program();
    TAddressBookPelgarMainForm &main = shown.main();

    double addMs = 0, deleteMs = 0, floorSeconds = 0, deferredSeconds = 0;
    int floorSamples = 0;
    const auto probeFloor = [&] {
        if (!floor)
            return;
        state.PauseTiming();
        floorSeconds += floor->meanCommit(FloorCommits);
        deferredSeconds += floor->meanCommit(FloorCommits, benchbooks::FloorProbe::Durability::Deferred);
        ++floorSamples;
        state.ResumeTiming();
    };
    QElapsedTimer clock;
    for (auto _ : state) {
        probeFloor();
        clock.start();
        program.commands.run([&] { main.AddFieldButtonClick(); });
        addMs += double(clock.nsecsElapsed()) / 1e6;
        probeFloor();
        clock.start();
        program.commands.run([&] { main.DeleteFieldButtonClick(); });
        deleteMs += double(clock.nsecsElapsed()) / 1e6;
        probeFloor();
        if (!shown.lastBoxText().isEmpty()) {
            state.SkipWithError(shown.lastBoxText().toStdString().c_str());
            break;
        }
    }
    if (main.DisplayStringGrid->cell(5, entries) != QString::number(entries))
        state.SkipWithError("Add Field did not fill the last row");

    const double rounds = double(state.iterations());
    state.counters["add_ms"] = addMs / rounds;
    state.counters["delete_ms"] = deleteMs / rounds;
    // One commit per added and per deleted field.
    state.counters["commits"] = 2.0 * entries;
    state.counters["us_per_commit"] = (addMs + deleteMs) * 1000.0 / rounds / (2.0 * entries);
    state.counters["entries"] = entries;
    if (floorSamples > 0) {
        state.counters["floor_us"] = floorSeconds * 1e6 / floorSamples;
        state.counters["deferred_floor_us"] = deferredSeconds * 1e6 / floorSamples;
    }
}

void BM_AddDeleteField_Scripted(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Scripted, int(state.range(0)));
    measureRounds(state);
}
BENCHMARK(BM_AddDeleteField_Scripted)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddDeleteField_Scripted)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AddDeleteField_Sqlite(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Sqlite, int(state.range(0)));
    benchbooks::FloorProbe floor;
    measureRounds(state, &floor);
}
// A 10,000-entry round is 20,000 commits: one round is enough to measure.
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints each round's time per commit beside the floor's.
class FloorReporter : public benchbooks::TableReporter {
public:
    FloorReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        const double floorUs = seconds("BM_FsyncFloor_InsertCommit") * 1e6;
        if (floorUs > 0) {
            std::printf("\nfsync floor: %.0f us per commit alone; each SQLite round beside the floor commits made "
                        "around its commands\n", floorUs);
            for (const auto &[name, run] : runs()) {
                if (name.rfind("BM_AddDeleteField_", 0) != 0)
                    continue;
                const double usPerCommit = run.counters.at("us_per_commit").value;
                const auto beside = run.counters.find("floor_us");
                const double besideUs = beside == run.counters.end() ? floorUs : beside->second.value;
                std::printf("  %-45s %10.1f ms per round, %7.1f us per commit = %.2fx the floor (%.0f us beside it)\n",
                            name.c_str(), run.GetAdjustedRealTime(), usPerCommit, usPerCommit / besideUs, besideUs);
            }
        }
        std::printf("\n");
        // Per change: each command's time over the fields it added or
        // deleted, one commit each, through the real handlers; the walk that
        // finds each entry's fields costs microseconds beside a commit.
        const std::string goalRun = "BM_AddDeleteField_Sqlite/1000";
        const double entries = counter(goalRun, "entries");
        const auto perChangeUs = [&](const char *command) {
            return entries > 0 ? counter(goalRun, command) * 1000.0 / entries : 0.0;
        };
        const char *floorName = "fsync floor, around each command";
        const double besideUs = counter(goalRun, "floor_us");
        benchbooks::recordGoal({"Add Field, per change (1 entry's field), 1,000-entry book, SQLite",
                                perChangeUs("add_ms"), floorName, besideUs, "us", 1.5});
        benchbooks::recordGoal({"Delete Field, per change (1 entry's field), 1,000-entry book, SQLite",
                                perChangeUs("delete_ms"), floorName, besideUs, "us", 1.5});

        // Whole commands: each runs in one command scope, so its changes
        // are made durable once at its end. Two floors from the same run:
        // the goal's, the same command over the in-memory server (the calls
        // alone) plus one fsync; and the changes' own, which adds a raw
        // commit without a sync per change (every change is still committed
        // on its own, visible to other programs at once).
        for (const char *entriesText : {"10000", "50000"}) {
            const std::string sqliteRun = std::string("BM_AddDeleteField_Sqlite/") + entriesText;
            const std::string plainRun = std::string("BM_AddDeleteField_Scripted/") + entriesText;
            const double syncMs = counter(sqliteRun, "floor_us") / 1000.0;
            const double commitsMs = counter(sqliteRun, "entries") * counter(sqliteRun, "deferred_floor_us") / 1000.0;
            const std::string label = std::string(entriesText) == "10000" ? "10,000" : "50,000";
            for (const auto &[command, counterName] : {std::pair{"Add Field", "add_ms"},
                                                       std::pair{"Delete Field", "delete_ms"}}) {
                const std::string goal = std::string(command) + ", whole command, " + label + "-entry book, SQLite";
                const double figure = counter(sqliteRun, counterName);
                const double calls = counter(plainRun, counterName);
                benchbooks::recordGoal({goal, figure, "in-memory server + 1 fsync", calls + syncMs, "ms", 1.5});
                benchbooks::recordGoal({goal, figure, "in-memory server + a raw unsynced commit a change + 1 fsync",
                                        calls + commitsMs + syncMs, "ms", 1.5});
            }
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    FloorReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
