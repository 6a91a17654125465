// Add Record and Update, from the press of the dialog's button to the
// refreshed grid, in books of 1,000 and 10,000 entries on the SQLite server
// and on the in-memory scripted one; and one change on the SQLite server
// beside the fsync floor (FsyncFloor.cpp) measured in the same run.
#include "BenchBooks.h"

#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/MessageBoxes.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Runtime.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

using namespace addressbook;
using automation::Variant;

namespace {

enum class Action { Add, Update };

// Presses the dialog's button once per iteration on a started program with
// the bench book on display. Opening the dialog and typing are the user's
// time and stay outside the measurement. Any box means the press went wrong.
void measurePresses(benchmark::State &state, Action action)
{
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
    TAddRecordForm &dialog = *program.AddRecordForm;
    main.AddressBookComboBox->setText(QString::fromLatin1(benchbooks::BookName));
    main.RefreshDisplay();
    main.show();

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
        const bool done = !dialog.isVisible() && box.isEmpty() &&
                          main.DisplayStringGrid->cell(0, action == Action::Add ? main.DisplayStringGrid->rowCount() - 1 : 1) ==
                              dialog.LastNameEdit->text();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError(box.isEmpty() ? "the press did not complete" : qPrintable(box));
            break;
        }
    }
    MessageBoxes::setResponder(nullptr);
}

void BM_AddRecord_Scripted(benchmark::State &state)
{
    scripted::ScriptedServer server;
    benchbooks::fillScripted(server, int(state.range(0)));
    server.setRecording(false);
    server.install();
    measurePresses(state, Action::Add);
}

void BM_AddRecord_Sqlite(benchmark::State &state)
{
    benchbooks::SqliteBook store(int(state.range(0)));
    store.install();
    measurePresses(state, Action::Add);
}

void BM_Update_Scripted(benchmark::State &state)
{
    scripted::ScriptedServer server;
    benchbooks::fillScripted(server, int(state.range(0)));
    server.setRecording(false);
    server.install();
    measurePresses(state, Action::Update);
}

void BM_Update_Sqlite(benchmark::State &state)
{
    benchbooks::SqliteBook store(int(state.range(0)));
    store.install();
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
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so logs stay plain.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty())
                key += "/" + run.run_name.args;
            // Microseconds for all.
            realUs_[key] = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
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
    double us(const std::string &key) const
    {
        const auto found = realUs_.find(key);
        return found == realUs_.end() ? 0 : found->second;
    }

    std::map<std::string, double> realUs_;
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
