#include "Store.h"

#include <stdexcept>

namespace collab::store {

Store::Store(std::unique_ptr<Backend> backend) : backend_(std::move(backend))
{
    if (!backend_)
        throw std::invalid_argument("a store needs a backend");
}

Store::~Store() = default;

EntryView Store::entryView(std::int64_t entryId)
{
    if (const auto noted = noted_.find(entryId); noted != noted_.end()) {
        if (!entryChangedSince(entryId, noted->second.sequence))
            return noted->second.entry;
        noted_.erase(noted);
    }
    return EntryView::of(backend_->entry(entryId));
}

void Store::noteEntry(EntryView entry)
{
    if (!inCommand_)
        return;
    const std::int64_t entryId = entry.id();
    noted_.insert_or_assign(entryId, Noted{std::move(entry), changeSequence()});
}

void Store::commandBegan()
{
    noted_.clear();
    inCommand_ = true;
    backend_->commandBegan();
}

void Store::commandEnded()
{
    noted_.clear();
    inCommand_ = false;
    backend_->commandEnded();
}

} // namespace collab::store
