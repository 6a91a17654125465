#pragma once

#include "EntrySnapshot.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace collab::store {

// The entries of a book as one read saw them, handed out while the read may
// still be going on: a large book is read on a thread of its own, in chunks,
// while the caller already walks the entries read so far. Asking for an
// entry not read yet waits for it; asking for the count waits for the count
// only. A read that fails makes every entry it did not reach throw the
// read's StoreError.
//
// The entries sit in chunks, each an immutable EntrySnapshot of consecutive
// entries, which never move once published: what was handed out stays valid
// while the rest is still being read.
class BookEntries {
public:
    // Entries read whole already.
    static std::shared_ptr<const BookEntries> whole(std::shared_ptr<const EntrySnapshot> entries);
    // Entries a reader will publish (below), chunkSize entries a chunk.
    explicit BookEntries(std::size_t chunkSize);

    // Both wait as needed; both throw StoreError when the read failed
    // before reaching what they ask for. An entry keeps its chunk alive.
    std::size_t size() const;
    EntryView at(std::size_t index) const;

    // Whether every entry is read (none waits any more), and whether the
    // read failed.
    bool complete() const noexcept;
    bool failed() const;
    std::size_t chunkSize() const noexcept { return chunkSize_; }

    // The reader's side, from one thread: the count first, then the chunks
    // in order, or a failure at any point.
    void publishCount(std::size_t count);
    void publishChunk(std::shared_ptr<const EntrySnapshot> chunk);
    void fail(std::string description);

private:
    void waitFor(std::size_t chunks) const;

    const std::size_t chunkSize_;
    std::size_t count_ = 0; // written once, before countKnown_
    std::atomic<bool> countKnown_{false};
    // Sized when the count is known, never again: a slot is written once,
    // before published_ passes it.
    std::vector<std::shared_ptr<const EntrySnapshot>> chunks_;
    std::atomic<std::size_t> published_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string failure_; // under mutex_; set once
    bool failed_ = false; // under mutex_
};

} // namespace collab::store
