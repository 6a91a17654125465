// The floor under every acknowledged change: a raw SQLite single-row insert
// and commit with the server's durability settings (write-ahead log,
// synchronous=FULL, BEGIN IMMEDIATE), on the same disk as the benchmarks'
// stores. Linked into each benchmark program that measures changes, so the
// ratio of a change to this floor comes from one run on one machine.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown SQLite error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

void BM_FsyncFloor_InsertCommit(benchmark::State &state)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("addresspelgar-floor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "floor.sqlite").string();

    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        state.SkipWithError("cannot open the floor's store");
        sqlite3_close(db);
        return;
    }
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
             "CREATE TABLE IF NOT EXISTS row (id INTEGER PRIMARY KEY, value TEXT NOT NULL)");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO row (value) VALUES ('Test Field')", -1, &insert, nullptr);

    for (auto _ : state) {
        exec(db, "BEGIN IMMEDIATE");
        if (sqlite3_step(insert) != SQLITE_DONE) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        sqlite3_reset(insert);
        exec(db, "COMMIT");
    }
    state.SetItemsProcessed(state.iterations());

    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_FsyncFloor_InsertCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();
