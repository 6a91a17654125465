#pragma once

#include "BookEntries.h"
#include "BookVersion.h"
#include "Records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace collab::store {

// The entries of a book for a walk, and the point in this connection's
// writes they stand for: an entry this connection changed after `sequence`
// is not as the snapshot shows it and must be read again
// (Store::entryChangedSince).
struct BookSnapshot {
    std::shared_ptr<const BookEntries> entries;
    std::uint64_t sequence = 0;
};

// The last snapshots of the few books this connection read most recently,
// with their versions (BookVersion), so that a book fetched afresh is read
// again only when another connection changed it since. What this connection
// did itself is known here: the entries it added to a book and those it
// deleted are applied to the kept snapshot when it is next handed out; an
// entry whose fields it changed is left to the caller, who reads it again
// (BookSnapshot::sequence). Once this connection has changed many entries
// since a snapshot, or more than a few for the size of the book, reading the
// book again costs less than reading each of them, and the snapshot is no
// longer offered.
//
// A snapshot is kept only when the backend gave its version; one that failed
// or is still being read when it would need changing is dropped instead.
class BookCache {
public:
    // Books kept at once: the one on display and those visited just before.
    static constexpr std::size_t MostBooks = 4;
    // This connection's changes to entries since a snapshot beyond which the
    // book is read again rather than its changed entries one by one: at most
    // this many, and one for every EntriesPerChange entries of the book (an
    // entry read alone costs a round trip, as much as a few dozen entries
    // more in a read of the book).
    static constexpr std::uint64_t MostChanges = 48;
    static constexpr std::uint64_t EntriesPerChange = 64;

    // The version of the kept snapshot of a book, when it may still serve:
    // nothing moved every counter since it was read (`allMoved`: the
    // sequence of the last ChangeCounters::moveAll), and few enough changes
    // to entries came since (MostChanges, EntriesPerChange).
    std::optional<BookVersion> version(std::int64_t bookId, std::uint64_t allMoved) const;
    // The kept snapshot of a book (version() gave its version), this
    // connection's own additions and deletions since applied; nothing when
    // applying them would wait or fail (the caller then reads the book).
    std::optional<BookSnapshot> snapshot(std::int64_t bookId);
    // Keeps a snapshot just read, at `sequence`, when it came with a version;
    // else forgets the book.
    void keep(std::int64_t bookId, const BookRead &read, std::uint64_t sequence);

    // This connection's own changes, once committed.
    void entryAdded(std::int64_t bookId, const EntryRecord &entry);
    void entryDeleted(std::int64_t entryId);
    void entryChanged() noexcept { ++changes_; }

    void forget(std::int64_t bookId) { books_.erase(bookId); }
    void forgetAll() noexcept { books_.clear(); }

private:
    struct Kept {
        std::shared_ptr<const BookEntries> entries;
        BookVersion version;
        std::uint64_t sequence;     // the store's change sequence when read
        std::uint64_t changesAt;    // changes_ when read
        std::uint64_t lastUse;
        std::vector<EntryRecord> added;     // by this connection since, in order
        std::vector<std::int64_t> deleted;  // entries of `entries` this connection deleted since
    };

    std::unordered_map<std::int64_t, Kept> books_;
    std::uint64_t changes_ = 0; // this connection's changes to entries
    std::uint64_t uses_ = 0;
};

} // namespace collab::store
