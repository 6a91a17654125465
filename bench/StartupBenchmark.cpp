// Start-up to a filled grid: the program's windows created, the session
// logged in, and the bench book displayed, through the SQLite server and
// through the scripted in-memory server; picking a 300,000-entry book in the
// drop-down of a started program; the heap each holds with the grid filled;
// and filling the grid alone, to show its share of the total. The SQLite
// figures are held to their floors, the calls they make (counted on the
// real server) at the cost of one late-bound call (LateBoundCall.cpp) from
// the same run, and the SQLite heap to the in-memory server's.
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"
#include "InterleavedFloors.h"
#include "LateBoundCall.h"

#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/DropDownComboBox.h"
#include "windows/controls/StringGrid.h"

#include "automation/Runtime.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>

using namespace addressbook;
using benchbooks::Server;

namespace {

constexpr int StartUpBook = 50000;
constexpr int PickedBook = 300000;

// Heap in use, not resident pages: memory freed by an earlier run stays
// resident and would hide what this one takes.
double heapInUseMegabytes()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// One start: windows, login, the first book, then the bench book on display.
// Returns the program so the caller decides when it ends.
std::unique_ptr<Program> startAndShowBenchBook()
{
    auto program = std::make_unique<Program>();
    if (!benchbooks::startOnBenchBook(*program))
        throw std::runtime_error("start-up failed");
    if (program->AddressBookPelgarMainForm->DisplayStringGrid->rowCount() < 2)
        throw std::runtime_error("the grid was not filled");
    return program;
}

// What a program holds at its filled grid, in MB, each figure from `before`
// (taken before the book existed in any server) or from `ready` (the server
// filled, the program not yet started).
struct HeldHeap {
    double before = 0;
    double ready = 0;
    double filled = 0;
    double grid = 0;
    double server = 0;

    // Notes the heap at a filled grid, then takes the program apart to see
    // the shares: the grid emptied, then every reference released, which
    // frees what the server keeps for the program (its objects, snapshots
    // and connection).
    void note(Program &program)
    {
        const double now = heapInUseMegabytes();
        filled = std::max(filled, now);
        program.AddressBookPelgarMainForm->DisplayStringGrid->setRowCount(2);
        const double gridless = heapInUseMegabytes();
        grid = std::max(grid, now - gridless);
        program.endAutomation();
        server = std::max(server, gridless - heapInUseMegabytes());
    }

    // heap_MB: the program and the server for this book, the figure the two
    // servers are compared by (the SQLite file itself is no heap). Its
    // parts: book_MB, what the server held before the program started (the
    // in-memory server's copy of the book; nothing for SQLite, which opens
    // its store at login); server_MB, what the server holds for the
    // program's references; grid_MB, the grid's cells; the rest is the
    // program's windows and their state.
    void report(benchmark::State &state) const
    {
        state.counters["heap_MB"] = filled - before;
        state.counters["book_MB"] = ready - before;
        state.counters["server_MB"] = server;
        state.counters["grid_MB"] = grid;
    }
};

// calls: the calls of one start, for the floors timed beside each (none
// for the in-memory server, which is held to no floor).
void measureStarts(benchmark::State &state, HeldHeap heap, std::int64_t calls = 0)
{
    heap.ready = heapInUseMegabytes();
    heap.filled = heap.ready;
    benchbooks::InterleavedFloors floors(calls);
    for (auto _ : state) {
        const auto started = floors.start();
        auto program = startAndShowBenchBook();
        floors.stop(started);
        state.PauseTiming();
        heap.note(*program);
        program.reset();
        floors.measure();
        state.ResumeTiming();
    }
    heap.report(state);
    floors.report(state);
}

void BM_StartUp_Scripted(benchmark::State &state)
{
    HeldHeap heap;
    heap.before = heapInUseMegabytes();
    const benchbooks::InstalledBook book(Server::Scripted, int(state.range(0)));
    measureStarts(state, heap);
}
BENCHMARK(BM_StartUp_Scripted)->Arg(1000)->Arg(StartUpBook)->Unit(benchmark::kMillisecond)->Iterations(5);

// Counts the calls of one start beforehand, outside the measurement.
void BM_StartUp_Sqlite(benchmark::State &state)
{
    HeldHeap heap;
    heap.before = heapInUseMegabytes();
    const auto book = benchbooks::storedBook(Server::Sqlite, int(state.range(0)));
    std::int64_t calls = 0;
    book->install(&calls);
    startAndShowBenchBook().reset();
    book->install();
    state.counters["calls"] = double(calls);
    measureStarts(state, heap, calls);
}
BENCHMARK(BM_StartUp_Sqlite)->Arg(1000)->Arg(StartUpBook)->Unit(benchmark::kMillisecond)->Iterations(5);

// A started program showing the first book (the system book), before the
// user picks.
std::unique_ptr<Program> startOnFirstBook()
{
    auto program = std::make_unique<Program>();
    if (!program->createWindows())
        throw std::runtime_error("start-up failed");
    return program;
}

// Picks the bench book from the drop-down's list as Qt does for a user: the
// item made current, then activated, which raises the change event and runs
// its handler through the command gate.
void pickBenchBook(Program &program)
{
    DropDownComboBox &combo = *program.AddressBookPelgarMainForm->AddressBookComboBox;
    const int index = combo.findText(QString::fromLatin1(benchbooks::BookName), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        throw std::runtime_error("the bench book is not in the list");
    combo.setCurrentIndex(index);
    emit combo.activated(index);
}

void measurePicks(benchmark::State &state, HeldHeap heap, std::int64_t calls = 0)
{
    const int entries = int(state.range(0));
    heap.ready = heapInUseMegabytes();
    heap.filled = heap.ready;
    benchbooks::InterleavedFloors floors(calls);
    for (auto _ : state) {
        state.PauseTiming();
        auto program = startOnFirstBook();
        state.ResumeTiming();

        const auto started = floors.start();
        pickBenchBook(*program);
        floors.stop(started);

        state.PauseTiming();
        TAddressBookPelgarMainForm &main = *program->AddressBookPelgarMainForm;
        if (main.DisplayStringGrid->rowCount() != entries + 1 ||
            main.DisplayStringGrid->cell(0, entries) != QString::fromStdString(benchbooks::fieldValue(entries, 0))) {
            state.SkipWithError("the pick did not fill the grid");
            break;
        }
        heap.note(*program);
        program.reset();
        floors.measure();
        state.ResumeTiming();
    }
    heap.report(state);
    floors.report(state);
}

// The SQLite store is built once, in one transaction; the calls of one pick
// are counted on it before the measured picks.
void BM_PickBook_Sqlite(benchmark::State &state)
{
    HeldHeap heap;
    heap.before = heapInUseMegabytes();
    QElapsedTimer building;
    building.start();
    const auto book = benchbooks::storedBook(Server::Sqlite, int(state.range(0)));
    state.counters["build_s"] = double(building.elapsed()) / 1000.0;
    std::int64_t calls = 0;
    book->install(&calls);
    {
        auto program = startOnFirstBook();
        calls = 0;
        pickBenchBook(*program);
        state.counters["calls"] = double(calls);
    }
    book->install();
    measurePicks(state, heap, calls);
}
BENCHMARK(BM_PickBook_Sqlite)->Arg(PickedBook)->Unit(benchmark::kMillisecond)->Iterations(2);

// The in-memory server's figures for the same pick, for the heap's goal.
void BM_PickBook_Scripted(benchmark::State &state)
{
    HeldHeap heap;
    heap.before = heapInUseMegabytes();
    const benchbooks::InstalledBook book(Server::Scripted, int(state.range(0)));
    measurePicks(state, heap);
}
BENCHMARK(BM_PickBook_Scripted)->Arg(PickedBook)->Unit(benchmark::kMillisecond)->Iterations(1);

// The grid's part of a refresh: row count, then per row six cells cleared
// and six written.
void BM_GridFill(benchmark::State &state)
{
    const int rows = int(state.range(0));
    std::vector<QString> values;
    for (int c = 0; c < 6; ++c)
        values.push_back(QStringLiteral("value %1").arg(c));
    for (auto _ : state) {
        StringGrid grid;
        grid.setColCount(6);
        grid.setRowCount(rows + 1);
        for (int r = 1; r <= rows; ++r) {
            for (int c = 0; c < 6; ++c)
                grid.setCell(c, r, QString());
            for (int c = 0; c < 6; ++c)
                grid.setCell(c, r, values[std::size_t(c)]);
        }
        benchmark::DoNotOptimize(grid.cell(5, rows));
    }
}
BENCHMARK(BM_GridFill)->Arg(1000)->Arg(StartUpBook)->Unit(benchmark::kMillisecond);

// The goals after the run: each SQLite time against its calls at the cost
// of one late-bound call, timed beside it; each SQLite heap against the
// in-memory server's.
class GoalReporter : public benchbooks::TableReporter {
protected:
    void printTable() override
    {
        const std::string startUp = "/" + std::to_string(StartUpBook);
        const std::string picked = "/" + std::to_string(PickedBook);
        std::printf("\nHeap held at the filled grid, MB: program + server for the book = the server's book before "
                    "start + what it holds for the program + grid + the rest of the program\n");
        for (const auto &[name, run] : runs()) {
            const auto held = run.counters.find("heap_MB");
            if (held == run.counters.end())
                continue;
            const double book = run.counters.at("book_MB").value;
            const double server = run.counters.at("server_MB").value;
            const double grid = run.counters.at("grid_MB").value;
            const double total = held->second.value;
            std::printf("  %-42s %7.1f = %7.1f + %7.1f + %7.1f + %7.1f\n", name.c_str(), total, book, server, grid,
                        total - book - server - grid);
        }
        std::printf("\n");

        timeGoals("Start-up to filled grid, 50,000 entries, SQLite", "BM_StartUp_Sqlite" + startUp);
        heapGoal("Heap after start-up, 50,000 entries, SQLite", "BM_StartUp_Sqlite" + startUp,
                 "BM_StartUp_Scripted" + startUp);
        timeGoals("Pick 300,000-entry book to filled grid, SQLite", "BM_PickBook_Sqlite" + picked);
        heapGoal("Heap after picking 300,000 entries, SQLite", "BM_PickBook_Sqlite" + picked,
                 "BM_PickBook_Scripted" + picked);
    }

private:
    // The run's figure against its floors timed beside it (medians over its
    // iterations): the bare late-bound call, the goal's baseline, and the
    // same calls on plain objects, which is not a goal of its own but shows
    // what the server and the window add to them.
    void timeGoals(const char *goal, const std::string &run)
    {
        const double calls = counter(run, "calls");
        const double figure = counter(run, "figure_ms");
        const double bare = counter(run, "floor_ms");
        const double plain = counter(run, "plain_ms");
        char baseline[96];
        std::snprintf(baseline, sizeof baseline, "%.0f calls x late-bound call (%.1f ns), timed beside it", calls,
                      calls > 0 ? bare * 1e6 / calls : 0.0);
        benchbooks::recordGoal({goal, figure, baseline, bare, "ms", 1.5});
        std::snprintf(baseline, sizeof baseline, "the same calls on plain objects (%.1f ns a call), timed beside it",
                      calls > 0 ? plain * 1e6 / calls : 0.0);
        benchbooks::recordGoal({"  the same, against its calls on plain objects", figure, baseline, plain, "ms", 1.5});
    }

    void heapGoal(const char *goal, const std::string &sqlite, const std::string &memory)
    {
        char figure[160];
        std::snprintf(figure, sizeof figure, "%s (grid %.1f, program w/o grid %.1f MB)", goal,
                      counter(sqlite, "grid_MB"), programOnly(sqlite) - counter(sqlite, "grid_MB"));
        char baseline[128];
        std::snprintf(baseline, sizeof baseline, "in-memory server, same book (grid %.1f, program w/o grid %.1f MB)",
                      counter(memory, "grid_MB"), programOnly(memory) - counter(memory, "grid_MB"));
        benchbooks::recordGoal({figure, counter(sqlite, "heap_MB"), baseline, counter(memory, "heap_MB"), "MB", 1.0});
    }

    // The program's own part: all but what the server holds.
    double programOnly(const std::string &run) const
    {
        return counter(run, "heap_MB") - counter(run, "book_MB") - counter(run, "server_MB");
    }
};

} // namespace

int main(int argc, char **argv)
{
    GoalReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
