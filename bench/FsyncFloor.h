#pragma once

#include <filesystem>

struct sqlite3;
struct sqlite3_stmt;

// The floor under every acknowledged change: a raw SQLite single-row insert
// and commit with the server's durability settings (write-ahead log,
// synchronous=FULL, BEGIN IMMEDIATE), in a store of its own in a fresh
// temporary folder, on the same disk as the benchmarks' stores.
//
// The disk is shared with whatever else the machine does, and its fsync
// time drifts by several times within a run; so a change is set against
// floor commits made right beside it (between its iterations, or around
// each round), not against one figure from minutes earlier.
namespace benchbooks {

class FloorProbe {
public:
    // Throws std::runtime_error when the store cannot be made.
    FloorProbe();
    ~FloorProbe();
    FloorProbe(const FloorProbe &) = delete;
    FloorProbe &operator=(const FloorProbe &) = delete;

    // Synced: every commit waits for the disk (a change on its own).
    // Deferred: the commit leaves its log pages to the operating system
    // (synchronous=NORMAL), as each change inside a user command does; the
    // command pays one sync at its end.
    enum class Durability { Synced, Deferred };

    // One insert and commit; its wall time in seconds. Throws
    // std::runtime_error on a SQLite failure.
    double commit(Durability durability = Durability::Synced);
    // The mean of `count` commits, in seconds.
    double meanCommit(int count, Durability durability = Durability::Synced);

private:
    std::filesystem::path folder_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    Durability durability_ = Durability::Synced;
};

} // namespace benchbooks
