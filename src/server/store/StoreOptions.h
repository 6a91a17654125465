#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace collab::store {

// Where a Store lives and how it is opened.
struct StoreOptions {
    // The store setting: a PostgreSQL connection URI (postgresql://... or
    // postgres://...) or else the path of a SQLite file.
    std::filesystem::path path;
    // Opens the store without write access (a read-only file, read-only
    // transactions); every change then fails. Used by tests to stand in for
    // a store the user cannot write.
    bool readOnly = false;
    // Caps a SQLite database at this many pages (PRAGMA max_page_count), so
    // a test can fill the store without filling the disk.
    std::optional<std::int64_t> maxPageCount;
    // A SQLite book of at least this many entries is read on a connection
    // and thread of their own while its first entries are walked, in chunks
    // of chunkEntries; a smaller one is read whole first. Tests lower both
    // to walk chunk edges on small books.
    struct StreamedReads {
        std::size_t fromEntries = 4096;
        std::size_t chunkEntries = 1024;
    };
    StreamedReads streamedReads;
    // Opened by the administrator's tool to load or copy the accounts of
    // others: on PostgreSQL a login by a role that administers the store
    // then makes and returns the account of the identity given. Otherwise
    // the account is always the connecting role's, and a role that is not
    // one of the store's people (the administrator's own included) is
    // refused. A SQLite store has no roles and ignores it.
    bool forOthers = false;
    // Where the SQLite file is missing: whether opening makes a new store
    // there (not for a caller that only reads), and whether it makes the
    // folders it is to stand in too. Those are made only for the default
    // location; a path someone set whose folder is missing is taken for a
    // slip and refused, naming the path, rather than a new, empty store
    // made where no one looks.
    bool createStore = true;
    bool createFolders = true;
};

} // namespace collab::store
