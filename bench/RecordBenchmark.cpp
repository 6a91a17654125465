// Add Record and Update, from the press of the dialog's button to the
// refreshed grid, in books of 1,000 and 10,000 entries on the SQLite server
// and on the in-memory scripted one; and the changes of Add Record, Update
// and Delete Record on the SQLite server, per change, beside the fsync floor
// (FsyncFloor.h), a floor commit made between each two changes.
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"
#include "FsyncFloor.h"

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

// The changes each record command makes, through the automation layer on
// the SQLite server, in a book of 1,000 entries: the time of the committed
// changes alone, per change, to set beside the fsync floor. The reads that
// find what to change and the refresh after it are left out.
enum class Change {
    FieldValue,   // Update: one field's Value written
    FieldAdd,     // one field added (a single-row insert, as the floor's)
    RecordAdd,    // Add Record: the entry, then its six fields
    EntryAdd,     // the entry of Add Record alone, to show its share
    RecordDelete, // Delete Record: one entry with its fields
};

constexpr int ChangeBook = 1000;

void measureChanges(benchmark::State &state, Change change)
{
    benchbooks::SqliteBook store(ChangeBook);
    benchbooks::FloorProbe floor;
    double floorSeconds = 0;
    automation::initialize();
    std::int64_t changes = 0;
    {
        const Variant session = store.session();
        const Variant entries = benchbooks::benchEntries(session);
        const Variant fields = entries.call("Item", {Variant(1)}).get("Fields");
        const Variant field = fields.call("Item", {Variant(2)});
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            floorSeconds += floor.commit(); // the floor beside each change
            state.ResumeTiming();
            const Variant value(std::string("change ") + std::to_string(++round));
            switch (change) {
            case Change::FieldValue:
                field.put("Value", value);
                ++changes;
                break;
            case Change::FieldAdd:
                fields.invoke("Add", {Variant("Extra"), Variant(1), value});
                ++changes;
                break;
            case Change::RecordAdd: {
                entries.invoke("Add", {value});
                state.PauseTiming();
                const Variant added = entries.call("Item", {entries.get("Count")}).get("Fields");
                state.ResumeTiming();
                for (const std::string_view column : benchbooks::ColumnFields)
                    added.invoke("Add", {Variant(column), Variant(1), value});
                changes += 1 + std::int64_t(benchbooks::ColumnFields.size());
                break;
            }
            case Change::EntryAdd:
                entries.invoke("Add", {value});
                ++changes;
                break;
            case Change::RecordDelete: {
                state.PauseTiming();
                // The last entry: the first would hold the field the other
                // changes write.
                const Variant entry = entries.call("Item", {entries.get("Count")});
                state.ResumeTiming();
                entry.invoke("Delete");
                ++changes;
                break;
            }
            }
        }
    }
    automation::uninitialize();
    state.SetItemsProcessed(changes);
    if (state.iterations() > 0) {
        state.counters["changes"] = double(changes) / double(state.iterations());
        state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    }
}

void BM_Change_Sqlite_FieldValue(benchmark::State &state)
{
    measureChanges(state, Change::FieldValue);
}
BENCHMARK(BM_Change_Sqlite_FieldValue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Change_Sqlite_FieldAdd(benchmark::State &state)
{
    measureChanges(state, Change::FieldAdd);
}
BENCHMARK(BM_Change_Sqlite_FieldAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Change_Sqlite_RecordAdd(benchmark::State &state)
{
    measureChanges(state, Change::RecordAdd);
}
BENCHMARK(BM_Change_Sqlite_RecordAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Change_Sqlite_EntryAdd(benchmark::State &state)
{
    measureChanges(state, Change::EntryAdd);
}
BENCHMARK(BM_Change_Sqlite_EntryAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Change_Sqlite_RecordDelete(benchmark::State &state)
{
    measureChanges(state, Change::RecordDelete);
}
// Fewer deletions than the book has entries.
BENCHMARK(BM_Change_Sqlite_RecordDelete)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(ChangeBook / 2);

// Prints the SQLite server beside the in-memory one, and each change beside
// the floor, after the run; each record command's change is a goal.
class RatioReporter : public benchbooks::TableReporter {
public:
    RatioReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        std::printf("\nFrom the button press to the refreshed grid (SQLite / in-memory):\n");
        for (const char *action : {"AddRecord", "Update"})
            for (const char *entries : {"1000", "10000"}) {
                const double sqlite = seconds("BM_" + std::string(action) + "_Sqlite/" + entries);
                const double memory = seconds("BM_" + std::string(action) + "_Scripted/" + entries);
                if (sqlite > 0 && memory > 0)
                    std::printf("  %-9s %6s entries: %9.2f ms / %9.2f ms = %6.2fx\n", action, entries,
                                sqlite * 1e3, memory * 1e3, sqlite / memory);
            }
        std::printf("\nOne change on the SQLite server (book of %d entries) beside the fsync floor, one floor "
                    "commit between each two changes (alone: %.1f us):\n",
                    ChangeBook, seconds("BM_FsyncFloor_InsertCommit") * 1e6);
        for (const char *change : {"FieldValue", "FieldAdd", "RecordAdd", "EntryAdd", "RecordDelete"}) {
            const double cost = perChangeUs(change);
            const double floorUs = besideUs(change);
            if (cost > 0 && floorUs > 0)
                std::printf("  %-12s %8.1f us per change, floor %8.1f us = %5.2fx\n", change, cost, floorUs,
                            cost / floorUs);
        }
        std::printf("\n");
        const char *floorName = "fsync floor, interleaved";
        benchbooks::recordGoal({"Add Record, per change (entry + 6 fields), SQLite", perChangeUs("RecordAdd"),
                                floorName, besideUs("RecordAdd"), "us", 1.5});
        benchbooks::recordGoal({"Update (record dialog), per change (1 value), SQLite", perChangeUs("FieldValue"),
                                floorName, besideUs("FieldValue"), "us", 1.5});
        benchbooks::recordGoal({"Delete Record, per change (1 entry), SQLite", perChangeUs("RecordDelete"),
                                floorName, besideUs("RecordDelete"), "us", 1.5});
    }

private:
    double perChangeUs(const std::string &change) const
    {
        const std::string run = "BM_Change_Sqlite_" + change;
        const double changes = counter(run, "changes");
        return changes > 0 ? seconds(run) * 1e6 / changes : 0;
    }

    // The floor commits made between the changes of that benchmark.
    double besideUs(const std::string &change) const { return counter("BM_Change_Sqlite_" + change, "floor_us"); }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
