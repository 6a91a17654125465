// Add Field then Delete Field across the bench book, through the main
// window's own handlers, on the SQLite server and on the in-memory scripted
// one, beside the fsync floor (FsyncFloor.cpp) measured in the same run.
//
// Every entry of the bench book already carries a "Test Field", so each
// round adds a second one and deletes the first: the book is the same after
// every round. On SQLite each added and each deleted field is a commit of
// its own, so a round is 2n commits (plus the definition's refused add).
#include "BenchBooks.h"

#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/MessageBoxes.h"
#include "windows/controls/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace addressbook;

namespace {

// Runs rounds on a started program with the bench book on display. Any box
// (a failure report, the information box) means the round went wrong.
void measureRounds(benchmark::State &state)
{
    const int entries = int(state.range(0));
    QString box;
    MessageBoxes::setResponder([&box](QMessageBox &shown) {
        box = shown.text();
        return MessageBoxes::Answer::Ok;
    });

    Program program;
    if (!program.createWindows()) {
        state.SkipWithError("start-up failed");
        return;
    }
    TAddressBookPelgarMainForm &main = *program.AddressBookPelgarMainForm;
    main.AddressBookComboBox->setEditText(QString::fromLatin1(benchbooks::BookName));
    main.RefreshDisplay();
    main.show();

    double addMs = 0, deleteMs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        program.commands.run([&] { main.AddFieldButtonClick(); });
        addMs += double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        program.commands.run([&] { main.DeleteFieldButtonClick(); });
        deleteMs += double(clock.nsecsElapsed()) / 1e6;
        if (!box.isEmpty()) {
            state.SkipWithError(box.toStdString().c_str());
            break;
        }
    }
    MessageBoxes::setResponder(nullptr);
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
    scripted::ScriptedServer server;
    benchbooks::fillScripted(server, int(state.range(0)));
    server.setRecording(false);
    server.install();
    measureRounds(state);
}
BENCHMARK(BM_AddDeleteField_Scripted)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddDeleteField_Sqlite(benchmark::State &state)
{
    benchbooks::SqliteBook store(int(state.range(0)));
    store.install();
    measureRounds(state);
}
// A 10,000-entry round is 20,000 commits: one round is enough to measure.
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints each SQLite round's time per commit beside the floor's.
class FloorReporter : public benchmark::ConsoleReporter {
public:
    FloorReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_FsyncFloor_InsertCommit", 0) == 0)
                floorUs_ = run.GetAdjustedRealTime();
            else if (name.rfind("BM_AddDeleteField_", 0) == 0)
                rounds_[name] = {run.GetAdjustedRealTime(), run.counters.at("us_per_commit").value};
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (floorUs_ <= 0)
            return;
        std::printf("\nfsync floor: %.0f us per commit\n", floorUs_);
        for (const auto &[name, round] : rounds_)
            std::printf("  %-45s %10.1f ms per round, %7.1f us per commit = %.2fx the floor\n", name.c_str(),
                        round.ms, round.usPerCommit, round.usPerCommit / floorUs_);
    }

private:
    struct Round {
        double ms;
        double usPerCommit;
    };
    double floorUs_ = 0;
    std::map<std::string, Round> rounds_;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
