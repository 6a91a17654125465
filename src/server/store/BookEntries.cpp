/*
 * Holds a book's entries as EntrySnapshot chunks that one reader publishes while others already
 * walk them. The count is published first and sizes the chunk slots; chunks then fill the slots in
 * order. Readers block on the condition variable until the count or chunk they need arrives, or
 * until a failure, which they rethrow as StoreError. The atomics let a reader skip the lock once
 * its data is published.
 */
#include "BookEntries.h"

#include "StoreError.h"

#include <stdexcept>

namespace collab::store {

std::shared_ptr<const BookEntries> BookEntries::whole(std::shared_ptr<const EntrySnapshot> entries)
{
    const std::size_t count = entries->size();
    // One chunk holds the whole snapshot. A count of 0 uses chunk size 1 so the divisions stay
    // defined: (0+1-1)/1 gives no slots, and the book is complete at once.
    auto result = std::make_shared<BookEntries>(count == 0 ? 1 : count);
    result->publishCount(count);
    if (count > 0)
        result->publishChunk(std::move(entries));
    return result;
}

BookEntries::BookEntries(std::size_t chunkSize) : chunkSize_(chunkSize) {}

std::size_t BookEntries::size() const
{
    // The acquire load pairs with the release in publishCount, so count_ is visible without the
    // lock.
    if (!countKnown_.load(std::memory_order_acquire)) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return countKnown_.load(std::memory_order_acquire) || failed_; });
        if (!countKnown_.load(std::memory_order_acquire))
            throw StoreError(failure_);
    }
    return count_;
}

EntryView BookEntries::at(std::size_t index) const
{
    if (index >= size())
        throw std::out_of_range("no entry at that position");
    // With chunk size 100, index 250 is offset 50 of chunk 2, which needs 3 chunks published.
    const std::size_t chunk = index / chunkSize_;
    if (published_.load(std::memory_order_acquire) <= chunk)
        waitFor(chunk + 1);
    return EntryView{chunks_[chunk], index % chunkSize_};
}

bool BookEntries::complete() const noexcept
{
    return countKnown_.load(std::memory_order_acquire) && published_.load(std::memory_order_acquire) == chunks_.size();
}

bool BookEntries::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

void BookEntries::waitFor(std::size_t chunks) const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return published_.load(std::memory_order_acquire) >= chunks || failed_; });
    if (published_.load(std::memory_order_acquire) < chunks)
        throw StoreError(failure_);
}

void BookEntries::publishCount(std::size_t count)
{
    {
        std::lock_guard lock(mutex_);
        count_ = count;
        // This is rounded-up division: 250 entries in chunks of 100 give 3 slots. It must run
        // before any publishChunk, whose slots it creates.
        chunks_.resize((count + chunkSize_ - 1) / chunkSize_);
        countKnown_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

void BookEntries::publishChunk(std::shared_ptr<const EntrySnapshot> chunk)
{
    {
        std::lock_guard lock(mutex_);
        const std::size_t next = published_.load(std::memory_order_relaxed);
        // Each call fills the next slot, so at most as many calls as there are slots.
        chunks_[next] = std::move(chunk);
        // The release comes after the slot is written, so at() can read chunks_[chunk] without the
        // lock.
        published_.store(next + 1, std::memory_order_release);
    }
    changed_.notify_all();
}

void BookEntries::fail(std::string description)
{
    {
        std::lock_guard lock(mutex_);
        // Only the first failure is kept. Chunks published before it stay readable, and only waits
        // for missing data throw.
        if (failed_)
            return;
        failure_ = std::move(description);
        failed_ = true;
    }
    changed_.notify_all();
}

} // namespace collab::store
