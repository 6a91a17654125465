// Add Record and Update, from the press of the dialog's button to the
// refreshed grid, in books of 1,000 and 10,000 entries on the SQLite server
// and on the in-memory scripted one; and one change on the SQLite server
// beside the fsync floor (FsyncFloor.cpp) measured in the same run.
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"

#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Runtime.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace addressbook;
using automation::Variant;

namespace {

enum class Action { Add, Update };

// Presses the dialog's button once per iteration on a started program with
// the bench book on display. Opening the dialog and typing are the user's
// time and stay outside the measurement. Any box means the press went wrong.
void measurePresses(benchmark::State &state, Action action)
{
    benchbooks::ShownProgram shown;
    if (!shown.started())
        return state.SkipWithError("start-up failed");
    TAddressBookPelgarMainForm &main = shown.main();
    TAddRecordForm &dialog = *shown.program().AddRecordForm;

    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        if (action == Action::Add) {
            main.AddRecordButton->click();
        } else {
            main.DisplayStringGrid->setRow(1);
            main.EditRecordButton->click();
        }
        dialog.LastNameEdit->setText(QStringLiteral("Bench %1").arg(round));
        dialog.FirstNameEdit->setText(QStringLiteral("First %1").arg(round));
        state.ResumeTiming();

        dialog.AddButton->click();

        state.PauseTiming();
        const bool done = !dialog.isVisible() && shown.lastBoxText().isEmpty() &&
                          main.DisplayStringGrid->cell(0, action == Action::Add ? main.DisplayStringGrid->rowCount() - 1 : 1) ==
                              dialog.LastNameEdit->text();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError(shown.lastBoxText().isEmpty() ? "the press did not complete"
                                                              : qPrintable(shown.lastBoxText()));
            break;
        }
    }
}

void BM_AddRecord_Scripted(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Scripted, int(state.range(0)));
    measurePresses(state, Action::Add);
}

void BM_AddRecord_Sqlite(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Sqlite, int(state.range(0)));
    measurePresses(state, Action::Add);
}

void BM_Update_Scripted(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Scripted, int(state.range(0)));
    measurePresses(state, Action::Update);
}

void BM_Update_Sqlite(benchmark::State &state)
{
    const benchbooks::InstalledBook book(benchbooks::Server::Sqlite, int(state.range(0)));
    measurePresses(state, Action::Update);
}

BENCHMARK(BM_AddRecord_Scripted)->Arg(1000)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddRecord_Sqlite)->Arg(1000)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Update_Scripted)->Arg(1000)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Update_Sqlite)->Arg(1000)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// One acknowledged change through the automation layer on the SQLite
// server: a field value written, or a field added (a single-row insert, as
// the floor's).
void measureChanges(benchmark::State &state, bool addField)
{
    benchbooks::SqliteBook store(10);
    automation::initialize();
    {
        const Variant session = store.session();
        const Variant fields = benchbooks::benchEntries(session).call("Item", {Variant(1)}).get("Fields");
        const Variant field = fields.call("Item", {Variant(2)});
        int round = 0;
        for (auto _ : state) {
            const Variant value(std::string("change ") + std::to_string(++round));
            if (addField)
                fields.invoke("Add", {Variant("Extra"), Variant(1), value});
            else
                field.put("Value", value);
        }
    }
    automation::uninitialize();
    state.SetItemsProcessed(state.iterations());
}

void BM_Change_Sqlite_FieldValue(benchmark::State &state)
{
    measureChanges(state, false);
}
BENCHMARK(BM_Change_Sqlite_FieldValue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Change_Sqlite_FieldAdd(benchmark::State &state)
{
    measureChanges(state, true);
}
BENCHMARK(BM_Change_Sqlite_FieldAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints the SQLite server beside the in-memory one, and each change beside
// the floor, after the run.
class RatioReporter : public benchbooks::TableReporter {
protected:
    void printTable() override
    {
        std::printf("\nFrom the button press to the refreshed grid (SQLite / in-memory):\n");
        for (const char *action : {"AddRecord", "Update"})
            for (const char *entries : {"1000", "10000"}) {
                const double sqlite = us("BM_" + std::string(action) + "_Sqlite/" + entries);
                const double memory = us("BM_" + std::string(action) + "_Scripted/" + entries);
                if (sqlite > 0 && memory > 0)
                    std::printf("  %-9s %6s entries: %9.2f ms / %9.2f ms = %6.2fx\n", action, entries,
                                sqlite / 1000, memory / 1000, sqlite / memory);
            }
        const double floor = us("BM_FsyncFloor_InsertCommit");
        if (floor <= 0)
            return;
        std::printf("\nOne change on the SQLite server beside the fsync floor (%.1f us):\n", floor);
        for (const char *change : {"FieldValue", "FieldAdd"}) {
            const double cost = us(std::string("BM_Change_Sqlite_") + change);
            if (cost > 0)
                std::printf("  %-10s %8.1f us = %5.2fx the floor\n", change, cost, cost / floor);
        }
    }

private:
    // Microseconds for all; 0 when the run is missing.
    double us(const std::string &name) const
    {
        const Run *run = find(name);
        if (!run)
            return 0;
        return run->GetAdjustedRealTime() * (run->time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
