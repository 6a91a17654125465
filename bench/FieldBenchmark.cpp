// Add Field then Delete Field across the bench book, through the main
// window's own handlers, on the SQLite server and on the in-memory scripted
// one, beside the fsync floor (FsyncFloor.cpp) measured in the same run.
//
// Every entry of the bench book already carries a "Test Field", so each
// round adds a second one and deletes the first: the book is the same after
// every round. On SQLite each added and each deleted field is a commit of
// its own, so a round is 2n commits (plus the definition's refused add).
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"

#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/StringGrid.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace addressbook;

namespace {

// Runs rounds on a started program with the bench book on display. Any box
// (a failure report, the information box) means the round went wrong.
void measureRounds(benchmark::State &state)
{
    const int entries = int(state.range(0));
    benchbooks::ShownProgram shown;
    if (!shown.started())
        return state.SkipWithError("start-up failed");
    Program &program = shown.program();
    TAddressBookPelgarMainForm &main = shown.main();

    double addMs = 0, deleteMs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        program.commands.run([&] { main.AddFieldButtonClick(); });
        addMs += double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        program.commands.run([&] { main.DeleteFieldButtonClick(); });
        deleteMs += double(clock.nsecsElapsed()) / 1e6;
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
}

void BM_AddDeleteField_Scripted(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Scripted, int(state.range(0)));
    measureRounds(state);
}
BENCHMARK(BM_AddDeleteField_Scripted)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddDeleteField_Sqlite(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Sqlite, int(state.range(0)));
    measureRounds(state);
}
// A 10,000-entry round is 20,000 commits: one round is enough to measure.
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints each round's time per commit beside the floor's.
class FloorReporter : public benchbooks::TableReporter {
protected:
    void printTable() override
    {
        const Run *floor = find("BM_FsyncFloor_InsertCommit");
        if (!floor || floor->GetAdjustedRealTime() <= 0)
            return;
        const double floorUs = floor->GetAdjustedRealTime();
        std::printf("\nfsync floor: %.0f us per commit\n", floorUs);
        for (const auto &[name, run] : runs()) {
            if (name.rfind("BM_AddDeleteField_", 0) != 0)
                continue;
            const double usPerCommit = run.counters.at("us_per_commit").value;
            std::printf("  %-45s %10.1f ms per round, %7.1f us per commit = %.2fx the floor\n", name.c_str(),
                        run.GetAdjustedRealTime(), usPerCommit, usPerCommit / floorUs);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    FloorReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
