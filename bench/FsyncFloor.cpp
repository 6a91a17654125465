// The fsync floor (FsyncFloor.h), and its benchmark. Linked into each
// benchmark program that measures changes, so the ratio of a change to this
// floor comes from one run on one machine.
#include "FsyncFloor.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace benchbooks {

namespace {

// Runs one or more statements; on failure throws SQLite's own message, or the connection's last
// error when none came back, and frees that message first.
void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

} // namespace

// Makes a fresh folder, opens a store in it with the write-ahead log and synchronous=FULL, and
// prepares the one insert that every commit reuses; on any failure the connection is closed and
// the folder removed before rethrowing.
FloorProbe::FloorProbe()
{
    char pattern[] = "/tmp/addresspelgar-floor-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder for the floor's store");
    folder_ = pattern;
    const std::string path = (folder_ / "floor.sqlite").string();
    try {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot open the floor's store: ") + sqlite3_errmsg(db_));
        exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                  "CREATE TABLE IF NOT EXISTS row (id INTEGER PRIMARY KEY, value TEXT NOT NULL)");
        if (sqlite3_prepare_v2(db_, "INSERT INTO row (value) VALUES ('Test Field')", -1, &insert_, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    } catch (...) {
        sqlite3_close(db_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

FloorProbe::~FloorProbe()
{
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

double FloorProbe::commit(Durability durability)
{
    if (durability != durability_) {
        exec(db_, durability == Durability::Synced ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        durability_ = durability;
    }
    const auto start = std::chrono::steady_clock::now();
    exec(db_, "BEGIN IMMEDIATE");
    const int stepped = sqlite3_step(insert_);
    // Reset before the check, so the statement can be stepped again on the next commit even after
    // a failed step.
    sqlite3_reset(insert_);
    if (stepped != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(db_);
        // Rolls back so the write lock taken by BEGIN IMMEDIATE is let go before the error leaves.
        exec(db_, "ROLLBACK");
        throw std::runtime_error(message);
    }
    exec(db_, "COMMIT");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double FloorProbe::meanCommit(int count, Durability durability)
{
    double total = 0;
    for (int i = 0; i < count; ++i)
        total += commit(durability);
    // A count of zero or less gives 0 rather than dividing by zero. For example, 20 commits
    // totalling 0.1 s give 0.005.
    return count > 0 ? total / count : 0;
}

namespace {

void BM_FsyncFloor_InsertCommit(benchmark::State &state)
{
    FloorProbe probe;
    for (auto _ : state)
        probe.commit();
    // One synced commit per iteration, so items per second is commits per second.
    state.SetItemsProcessed(state.iterations());
}
// Five runs, and the programs that print it keep their median
// (TableReporter::Repetitions): one busy moment of the disk would move it.
BENCHMARK(BM_FsyncFloor_InsertCommit)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

} // namespace

} // namespace benchbooks
