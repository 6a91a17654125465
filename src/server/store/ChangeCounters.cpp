#include "ChangeCounters.h"

namespace collab::store {

bool ChangeCounters::entryChangedSince(std::int64_t entryId, std::uint64_t sequence) const
{
    const auto counter = entries_.find(entryId);
    return counter != entries_.end() && counter->second > sequence;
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
    const std::uint64_t now = ++sequence_;
    for (auto &counter : books_)
        counter.second = now;
    for (auto &counter : entries_)
        counter.second = now;
    bookList_ = now;
    forget();
}

} // namespace collab::store
