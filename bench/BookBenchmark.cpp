// The changes of the book commands on the SQLite server, per change, beside
// the fsync floor (FsyncFloor.cpp) measured in the same run: Add Address
// Book (one book added) and Delete Address Book (one book of 1,000 entries x
// 8 fields removed with everything in it; an empty one for comparison).
// Through the automation layer, the time of the committed change alone: the
// reads that find the book and the refresh after it are left out.
#include "BenchBooks.h"
#include "BenchReport.h"
#include "FsyncFloor.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

using automation::Variant;

namespace {

constexpr int DeletedBook = 1000;

// The account's book collection, fetched afresh so that it lists books
// added by another connection.
Variant accountBooks(const Variant &session)
{
    return session.get("RootAccount").get("AddressBooks");
}

Variant bookNamed(const Variant &books, const std::string &name)
{
    const int count = automation::toInt32(books.get("Count"));
    for (int i = count; i >= 1; --i) {
        Variant book = books.call("Item", {Variant(i)});
        if (automation::toText(book.get("Name")) == name)
            return book;
    }
    throw std::runtime_error("no book named " + name);
}

// floor_us: the mean of the floor commits made between the changes.
void reportFloor(benchmark::State &state, double floorSeconds)
{
    if (state.iterations() > 0)
        state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
}

void BM_Change_Sqlite_BookAdd(benchmark::State &state)
{
    benchbooks::SqliteBook store(10);
    benchbooks::FloorProbe floor;
    double floorSeconds = 0;
    automation::initialize();
    {
        const Variant session = store.session();
        const Variant books = accountBooks(session);
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            floorSeconds += floor.commit(); // the floor beside each change
            state.ResumeTiming();
            books.invoke("Add", {Variant("Added " + std::to_string(++round))});
        }
    }
    automation::uninitialize();
    reportFloor(state, floorSeconds);
}
BENCHMARK(BM_Change_Sqlite_BookAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each round deletes a book made for it beforehand, with `entries` entries
// (built on a connection of its own, outside the measurement).
void measureBookDeletes(benchmark::State &state)
{
    const int entries = int(state.range(0));
    benchbooks::SqliteBook store(10);
    benchbooks::FloorProbe floor;
    double floorSeconds = 0;
    automation::initialize();
    {
        const Variant session = store.session();
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const std::string name = "Doomed " + std::to_string(++round);
            if (entries > 0)
                store.addBook(name, entries);
            else
                accountBooks(session).invoke("Add", {Variant(name)});
            const Variant book = bookNamed(accountBooks(session), name);
            // Right before the deletion, so that it meets the disk as the
            // deletion does: just after the book's own commit.
            floorSeconds += floor.commit();
            state.ResumeTiming();

            book.invoke("Delete");
        }
    }
    automation::uninitialize();
    reportFloor(state, floorSeconds);
}

void BM_Change_Sqlite_BookDelete(benchmark::State &state)
{
    measureBookDeletes(state);
}
BENCHMARK(BM_Change_Sqlite_BookDelete)
    ->Arg(DeletedBook)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_Change_Sqlite_BookDelete)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(100);

// Each change beside the floor after the run; Add and Delete Address Book
// are goals.
class FloorReporter : public benchbooks::TableReporter {
public:
    FloorReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        const std::string deleted = "BM_Change_Sqlite_BookDelete/" + std::to_string(DeletedBook);
        const std::string deletedEmpty = "BM_Change_Sqlite_BookDelete/0";
        std::printf("\nOne book change on the SQLite server beside the fsync floor, one floor commit between each "
                    "two changes (alone: %.1f us):\n",
                    seconds("BM_FsyncFloor_InsertCommit") * 1e6);
        const std::pair<const char *, std::string> rows[] = {{"Add Address Book", "BM_Change_Sqlite_BookAdd"},
                                                             {"Delete Address Book, 1,000 entries", deleted},
                                                             {"Delete Address Book, empty", deletedEmpty}};
        for (const auto &[label, run] : rows)
            if (perChangeUs(run) > 0 && floorUs(run) > 0)
                std::printf("  %-36s %9.1f us, floor %8.1f us = %6.2fx\n", label, perChangeUs(run), floorUs(run),
                            perChangeUs(run) / floorUs(run));
        std::printf("\n");
        const char *floorName = "fsync floor, interleaved";
        benchbooks::recordGoal({"Add Address Book, per change (1 book), SQLite", perChangeUs("BM_Change_Sqlite_BookAdd"),
                                floorName, floorUs("BM_Change_Sqlite_BookAdd"), "us", 1.5});
        benchbooks::recordGoal({"Delete Address Book, per change (1,000 x 8 book), SQLite", perChangeUs(deleted),
                                floorName, floorUs(deleted), "us", 1.5});
    }

private:
    double perChangeUs(const std::string &run) const { return seconds(run) * 1e6; }
    double floorUs(const std::string &run) const { return counter(run, "floor_us"); }
};

} // namespace

int main(int argc, char **argv)
{
    FloorReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
