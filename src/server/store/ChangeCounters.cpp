/*
 * Tracks per-connection write sequence numbers. touch* records pointers to the counters the open
 * transaction writes, and publish stamps them all with one new sequence number. A stamp compares
 * the number it remembers against them. moveAll makes every earlier stamp stale at once through
 * allMoved_.
 */
#include "ChangeCounters.h"

namespace collab::store {

ChangeStamp::ChangeStamp(const ChangeCounters &counters, Of what, std::int64_t id) noexcept
    : ChangeStamp(counters, what, id, counters.sequence())
{
}

ChangeStamp::ChangeStamp(const ChangeCounters &counters, Of what, std::int64_t id, std::uint64_t seen) noexcept
    : counters_(&counters), sequence_(&counters.sequenceCounter()), id_(id), seen_(seen), what_(what)
{
}

bool ChangeStamp::moved() const noexcept
{
    return counters_->movedSince(what_, id_, seen_);
}

namespace {

bool movedAfter(const std::unordered_map<std::int64_t, std::uint64_t> &counters, std::int64_t id,
                std::uint64_t sequence) noexcept
{
    const auto counter = counters.find(id);
    // A row with no counter was never written through this connection, so it has not moved. For
    // example, touchEntry(7) then publish takes the sequence from 5 to 6: entry 7 holds 6 and has
    // moved since 5, while entry 8 has not.
    return counter != counters.end() && counter->second > sequence;
}

} // namespace

bool ChangeCounters::movedSince(ChangeStamp::Of what, std::int64_t id, std::uint64_t sequence) const noexcept
{
    if (allMoved_ > sequence)
        return true;
    switch (what) {
    case ChangeStamp::Of::BookList: return bookList_ > sequence;
    case ChangeStamp::Of::Book: return movedAfter(books_, id, sequence);
    case ChangeStamp::Of::Entry: return movedAfter(entries_, id, sequence);
    }
    return true;
}

void ChangeCounters::touchBook(std::int64_t bookId)
{
    touched_.push_back(&books_[bookId]);
}

void ChangeCounters::touchEntry(std::int64_t entryId)
{
    touched_.push_back(&entries_[entryId]);
}

void ChangeCounters::touchBookList()
{
    touched_.push_back(&bookList_);
}

void ChangeCounters::publish() noexcept
{
    const std::uint64_t now = ++sequence_;
    for (std::uint64_t *counter : touched_)
        *counter = now;
    forget();
}

void ChangeCounters::forget() noexcept
{
    touched_.clear();
}

void ChangeCounters::moveAll() noexcept
{
    allMoved_ = ++sequence_;
    forget();
}

} // namespace collab::store
