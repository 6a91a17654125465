// The changes of the book commands on the SQLite server, per change, each
// beside a floor timed between the changes in the same run: Add Address Book
// (one book added) and Delete Address Book (one book of 1,000 entries x 8
// fields removed with everything in it; an empty one for comparison).
// Through the automation layer, the time of the committed change alone: the
// reads that find the book and the refresh after it are left out.
//
// The floors:
// - Add Address Book and the empty book's deletion change one row: their
//   floor is the fsync floor (FsyncFloor.cpp), one raw single-row insert
//   commit, taken right before each change.
// - The 1,000-entry book's deletion removes a thousand rows and rewrites
//   their pages: its floor is a raw delete of the same rows with the same
//   settings, in one transaction. A second store of the same layout gets the
//   same book, built the same way, just before each round; a raw connection
//   with the store's connection settings (write-ahead log, synchronous FULL,
//   secure_delete FAST, foreign keys on, the default page cache) deletes the
//   book row, which cascades to its entries and field definitions, and
//   commits: no server checks, no change counters, no automation layer. The
//   fsync floor is still taken in each round and printed beside it.
#include "BenchBooks.h"
#include "BenchReport.h"
#include "FsyncFloor.h"

#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "sqlite/Transaction.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The counters the table reads: the mean of each floor taken between the
// changes, in microseconds.
constexpr const char *FsyncFloorCounter = "floor_us";
constexpr const char *DeleteFloorCounter = "delete_floor_us";

void reportFloor(benchmark::State &state, const char *counter, double floorSeconds)
{
    if (state.iterations() > 0)
        state.counters[counter] = floorSeconds * 1e6 / double(state.iterations());
}

// A raw connection to a store file with the settings the server's SQLite
// connections use (their values, set here on a connection of our own; the
// file is already in write-ahead-log mode, and the page cache is SQLite's
// default, as the server leaves it), which deletes whole books as the
// server's deletion does in SQL alone.
class RawBookDelete {
public:
    explicit RawBookDelete(const std::filesystem::path &store)
        : db_(store, collab::sqlite::Database::Access::ReadWrite)
    {
        db_.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA secure_delete = FAST;");
        collab::sqlite::Query mode(db_.cached(JournalModeSql));
        if (!mode->step() || mode->text(0) != "wal")
            throw std::runtime_error("the floor's store is not in write-ahead-log mode");
    }

    // The id of the book named name (the store has one account).
    std::int64_t bookNamed(const std::string &name)
    {
        collab::sqlite::Query book(db_.cached(BookIdSql));
        book->bind(1, std::string_view(name));
        if (!book->step())
            throw std::runtime_error("no book named " + name + " in the floor's store");
        return book->integer(0);
    }

    // Deletes the book with its entries (their fields are packed in their
    // rows) and its field definitions, which the foreign keys cascade to, in
    // one committed write transaction (BEGIN IMMEDIATE, as the server's);
    // its wall time in seconds. Throws collab::sqlite::SqliteError when
    // SQLite fails, std::runtime_error when anything of the book is left.
    double erase(std::int64_t bookId)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            collab::sqlite::Transaction transaction(db_, collab::sqlite::Transaction::Kind::Write);
            collab::sqlite::Query erase(db_.cached(DeleteBookSql));
            erase->bind(1, bookId);
            erase->step();
            transaction.commit();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        collab::sqlite::Query left(db_.cached(LeftOfBookSql));
        left->bind(1, bookId);
        if (!left->step() || left->integer(0) != 0)
            throw std::runtime_error("the raw delete left rows of the book behind");
        return seconds;
    }

private:
    static constexpr const char *JournalModeSql = "PRAGMA journal_mode";
    static constexpr const char *BookIdSql = "SELECT id FROM book WHERE name = ?";
    static constexpr const char *DeleteBookSql = "DELETE FROM book WHERE id = ?";
    static constexpr const char *LeftOfBookSql =
        "SELECT (SELECT count(*) FROM book WHERE id = ?1) + (SELECT count(*) FROM entry WHERE book_id = ?1) + "
        "(SELECT count(*) FROM definition WHERE book_id = ?1)";

    collab::sqlite::Database db_;
};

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
    reportFloor(state, FsyncFloorCounter, floorSeconds);
}
BENCHMARK(BM_Change_Sqlite_BookAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each round deletes a book made for it beforehand, with `entries` entries
// (built on a connection of its own, outside the measurement). A book with
// entries is first built the same way in a second store of the same layout
// and deleted there raw (RawBookDelete): so each deletion, the floor's and
// the server's, comes right after its own book's commit and the reads that
// find the book.
void measureBookDeletes(benchmark::State &state)
{
    const int entries = int(state.range(0));
    benchbooks::SqliteBook store(10);
    benchbooks::FloorProbe floor;
    double floorSeconds = 0;
    std::optional<benchbooks::SqliteBook> floorStore;
    std::optional<RawBookDelete> rawDelete;
    double deleteFloorSeconds = 0;
    if (entries > 0) {
        floorStore.emplace(10);
        rawDelete.emplace(floorStore->path());
    }
    automation::initialize();
    {
        const Variant session = store.session();
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const std::string name = "Doomed " + std::to_string(++round);
            if (entries > 0) {
                floorSeconds += floor.commit(); // for comparison
                floorStore->addBook(name, entries);
                deleteFloorSeconds += rawDelete->erase(rawDelete->bookNamed(name));
                store.addBook(name, entries);
            } else {
                accountBooks(session).invoke("Add", {Variant(name)});
            }
            const Variant book = bookNamed(accountBooks(session), name);
            // A one-row change: right before the deletion, so that it meets
            // the disk as the deletion does, just after the book's own commit.
            if (entries == 0)
                floorSeconds += floor.commit();
            state.ResumeTiming();

            book.invoke("Delete");
        }
    }
    automation::uninitialize();
    reportFloor(state, FsyncFloorCounter, floorSeconds);
    if (entries > 0)
        reportFloor(state, DeleteFloorCounter, deleteFloorSeconds);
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

// Each change beside its floor after the run (the 1,000-entry deletion beside
// the fsync floor as well); Add and Delete Address Book are goals.
class FloorReporter : public benchbooks::TableReporter {
public:
    FloorReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        const std::string deleted = "BM_Change_Sqlite_BookDelete/" + std::to_string(DeletedBook);
        const std::string deletedEmpty = "BM_Change_Sqlite_BookDelete/0";
        std::printf("\nOne book change on the SQLite server beside its floor, one floor between each two changes "
                    "(the fsync floor alone: %.1f us):\n",
                    seconds("BM_FsyncFloor_InsertCommit") * 1e6);
        struct Row {
            const char *label;
            std::string run;
            const char *floorLabel;
            const char *counter;
        };
        const Row rows[] = {{"Add Address Book", "BM_Change_Sqlite_BookAdd", "fsync floor", FsyncFloorCounter},
                            {"Delete Address Book, 1,000 entries", deleted, "raw delete", DeleteFloorCounter},
                            {"", deleted, "fsync floor", FsyncFloorCounter},
                            {"Delete Address Book, empty", deletedEmpty, "fsync floor", FsyncFloorCounter}};
        for (const Row &row : rows) {
            const double change = perChangeUs(row.run);
            const double floor = counter(row.run, row.counter);
            if (change > 0 && floor > 0)
                std::printf("  %-36s %9.1f us, %-11s %9.1f us = %6.2fx\n", row.label, change, row.floorLabel, floor,
                            change / floor);
        }
        std::printf("  (raw delete: the same 1,000 x 8 book deleted by one SQL delete in one transaction, with the "
                    "store's settings, in a second store of the same layout)\n\n");
        benchbooks::recordGoal({"Add Address Book, per change (1 book), SQLite", perChangeUs("BM_Change_Sqlite_BookAdd"),
                                "fsync floor, interleaved", counter("BM_Change_Sqlite_BookAdd", FsyncFloorCounter),
                                "us", 1.5});
        benchbooks::recordGoal({"Delete Address Book, per change (1,000 x 8 book), SQLite", perChangeUs(deleted),
                                "raw delete of the same rows, one transaction, same settings",
                                counter(deleted, DeleteFloorCounter), "us", 1.5});
    }

private:
    double perChangeUs(const std::string &run) const { return seconds(run) * 1e6; }
};

} // namespace

int main(int argc, char **argv)
{
    FloorReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
