#pragma once

#include "ChangeStamp.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace collab::store {

// The change counters of one store connection: the book list; a book (its
// row, entry list and field definitions: moved by adding or deleting an
// entry or a definition and by deleting the book); an entry (its fields:
// moved by adding, changing or deleting one of them and by deleting the
// entry or its book). Objects remember a counter when they read and re-read
// once it moved, which is how this connection's own changes are seen at once
// while unchanged data is served from memory. Changes by other connections
// are seen by new fetches.
//
// A backend marks what a transaction writes (touch*) and publishes the marks
// once it committed, or forgets them when it rolled back, so a counter only
// moves for a change that happened. A counter holds the sequence number of
// the last write that moved it, so counters only grow and sequence() lets a
// reader of many entries ask later which of them were written since.
// Only written rows have a counter: reading, however much, adds none.
class ChangeCounters {
public:
    ChangeStamp bookStamp(std::int64_t bookId) const noexcept
    {
        return ChangeStamp(*this, ChangeStamp::Of::Book, bookId);
    }
    ChangeStamp entryStamp(std::int64_t entryId) const noexcept
    {
        return ChangeStamp(*this, ChangeStamp::Of::Entry, entryId);
    }
    ChangeStamp bookListStamp() const noexcept { return ChangeStamp(*this, ChangeStamp::Of::BookList, 0); }
    // The sequence number of the last write published so far.
    std::uint64_t sequence() const noexcept { return sequence_; }
    const std::uint64_t &sequenceCounter() const noexcept { return sequence_; }
    // The sequence number of the last moveAll(); 0 before the first.
    std::uint64_t allMoved() const noexcept { return allMoved_; }
    // Whether a write published after `sequence` touched the entry.
    bool entryChangedSince(std::int64_t entryId, std::uint64_t sequence) const noexcept
    {
        return movedSince(ChangeStamp::Of::Entry, entryId, sequence);
    }
    bool movedSince(ChangeStamp::Of what, std::int64_t id, std::uint64_t sequence) const noexcept;

    // Marks a counter to move at the next publish(); may throw (it creates
    // the counter), so it is called inside the transaction.
    void touchBook(std::int64_t bookId);
    void touchEntry(std::int64_t entryId);
    void touchBookList();
    void publish() noexcept;
    void forget() noexcept;
    // Moves every counter: after a rolled-back batch, whatever was read
    // during it may be gone.
    void moveAll() noexcept;

private:
    // Node-based maps: references to counters stay valid while others are added.
    std::unordered_map<std::int64_t, std::uint64_t> books_;
    std::unordered_map<std::int64_t, std::uint64_t> entries_;
    std::uint64_t bookList_ = 0;
    std::uint64_t sequence_ = 0;
    std::uint64_t allMoved_ = 0; // the last moveAll()
    std::vector<std::uint64_t *> touched_; // counters written in the open transaction
};

} // namespace collab::store
