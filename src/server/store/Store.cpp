/*
 * Wraps a Backend with per-connection caches. BookCache keeps book snapshots between fetches, and
 * noted_ keeps entries a command just changed. Each write updates or drops them after the backend
 * call. A whole command also holds a Batch, which commandEnded commits and commandFailed rolls
 * back.
 */
#include "Store.h"

#include <stdexcept>

namespace collab::store {

Store::Store(std::unique_ptr<Backend> backend) : backend_(std::move(backend))
{
    if (!backend_)
        throw std::invalid_argument("a store needs a backend");
}

Store::~Store()
{
    // A whole command still open is undone while the store is all there.
    wholeCommand_.reset();
}

EntryView Store::entryView(std::int64_t entryId)
{
    if (const auto noted = noted_.find(entryId); noted != noted_.end()) {
        // The note's sequence was taken when it was noted, so any write to the entry published
        // since then makes it stale, and it is read again.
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

BookSnapshot Store::bookSnapshot(std::int64_t bookId)
{
    // Taken before the read, so an entry written during or after the read counts as changed since
    // the snapshot, and entryView reads it again.
    const std::uint64_t sequence = changeSequence();
    const std::optional<BookVersion> known = books_.version(bookId, counters().allMoved());
    BookRead read;
    try {
        read = backend_->readBook(bookId, known);
    } catch (...) {
        // The cached book is dropped before the error goes on, so the next call does not start
        // from it.
        books_.forget(bookId);
        throw;
    }
    if (!read.entries) {
        // No entries means the version is unchanged. If the cache no longer holds a snapshot, the
        // book is read again with no version to compare.
        if (std::optional<BookSnapshot> kept = books_.snapshot(bookId))
            return *std::move(kept);
        read = backend_->readBook(bookId, std::nullopt);
    }
    books_.keep(bookId, read, sequence);
    return BookSnapshot{std::move(read.entries), sequence};
}

void Store::deleteBook(std::int64_t bookId)
{
    // Forgotten before the delete, so the cache keeps no snapshot of the book even when the delete
    // throws.
    books_.forget(bookId);
    backend_->deleteBook(bookId);
}

EntryRecord Store::addEntry(std::int64_t bookId, std::string_view displayName)
{
    EntryRecord added = backend_->addEntry(bookId, displayName);
    books_.entryAdded(bookId, added);
    return added;
}

void Store::deleteEntry(std::int64_t entryId)
{
    backend_->deleteEntry(entryId);
    books_.entryDeleted(entryId);
}

FieldRecord Store::addField(std::int64_t entryId, std::string_view name, std::int32_t type, std::string_view value)
{
    FieldRecord added = backend_->addField(entryId, name, type, value);
    books_.entryChanged();
    return added;
}

void Store::setFieldValue(std::int64_t fieldId, std::string_view value)
{
    backend_->setFieldValue(fieldId, value);
    books_.entryChanged();
}

void Store::deleteField(std::int64_t fieldId, std::int64_t entryId)
{
    backend_->deleteField(fieldId, entryId);
    books_.entryChanged();
}

void Store::commandBegan()
{
    noted_.clear();
    inCommand_ = true;
    backend_->commandBegan();
}

void Store::wholeCommandBegan()
{
    commandBegan();
    try {
        // If the transaction cannot begin, the state set by commandBegan is undone and the backend
        // is told the command ended, so the command counts as never begun.
        wholeCommand_ = std::make_unique<Batch>(*this);
    } catch (...) {
        noted_.clear();
        inCommand_ = false;
        backend_->commandEnded();
        throw;
    }
}

void Store::commandEnded()
{
    noted_.clear();
    inCommand_ = false;
    // Moving the batch out first leaves wholeCommand_ empty even when the commit throws.
    if (std::unique_ptr<Batch> whole = std::move(wholeCommand_)) {
        try {
            whole->commit();
        } catch (...) {
            // Nothing of the command was made; the backend's end has nothing
            // left to make durable but is told all the same.
            try {
                // An error from the backend's end is swallowed, so the commit's error is the one
                // rethrown.
                backend_->commandEnded();
            } catch (...) {
            }
            throw;
        }
    }
    backend_->commandEnded();
}

void Store::commandFailed()
{
    if (std::unique_ptr<Batch> whole = std::move(wholeCommand_)) {
        whole.reset(); // rolls back
        noted_.clear();
        inCommand_ = false;
        try {
            backend_->commandEnded();
        } catch (...) {
            // Nothing of the command is left to be made durable.
        }
        return;
    }
    commandEnded();
}

} // namespace collab::store
