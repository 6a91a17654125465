#include "BookCache.h"

#include "EntrySnapshot.h"

#include <algorithm>

namespace collab::store {

namespace {

bool contains(const std::vector<std::int64_t> &ids, std::int64_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `base` without the entries deleted, then the entries added: one new
// snapshot, as a read of the book would now give it. A read on a connection
// of its own may have begun after an entry was added, and hold it already.
std::shared_ptr<const BookEntries> applied(const BookEntries &base, const std::vector<std::int64_t> &deleted,
                                           const std::vector<EntryRecord> &added)
{
    std::vector<std::int64_t> missing;
    for (const EntryRecord &entry : added)
        missing.push_back(entry.id);
    EntrySnapshot::Builder builder;
    const std::size_t count = base.size();
    for (std::size_t index = 0; index < count; ++index) {
        const EntryView entry = base.at(index);
        if (!deleted.empty() && contains(deleted, entry.id()))
            continue;
        if (const auto present = std::find(missing.begin(), missing.end(), entry.id()); present != missing.end())
            missing.erase(present);
        builder.addEntry(entry.id(), entry.displayName());
        for (const EntrySnapshot::Field &field : entry.fields())
            builder.addField(field.id, entry.snapshot->name(field), field.type, entry.snapshot->value(field));
    }
    for (const EntryRecord &entry : added) {
        if (!contains(missing, entry.id))
            continue;
        builder.addEntry(entry.id, entry.displayName);
        for (const FieldRecord &field : entry.fields)
            builder.addField(field.id, field.name, field.type, field.value);
    }
    return BookEntries::whole(std::make_shared<const EntrySnapshot>(builder.finish()));
}

} // namespace

std::optional<BookVersion> BookCache::version(std::int64_t bookId, std::uint64_t allMoved) const
{
    const auto found = books_.find(bookId);
    if (found == books_.end())
        return std::nullopt;
    const Kept &kept = found->second;
    const std::uint64_t changes = changes_ - kept.changesAt;
    // A read that failed is read again (and its size is not known).
    if (allMoved > kept.sequence || changes > MostChanges || kept.entries->failed() ||
        (changes > 0 && changes * EntriesPerChange > kept.entries->size()))
        return std::nullopt;
    return kept.version;
}

std::optional<BookSnapshot> BookCache::snapshot(std::int64_t bookId)
{
    const auto found = books_.find(bookId);
    if (found == books_.end())
        return std::nullopt;
    Kept &kept = found->second;
    kept.lastUse = ++uses_;
    if (kept.entries->failed()) {
        books_.erase(found);
        return std::nullopt;
    }
    if (!kept.added.empty() || !kept.deleted.empty()) {
        if (!kept.entries->complete()) {
            books_.erase(found);
            return std::nullopt;
        }
        kept.entries = applied(*kept.entries, kept.deleted, kept.added);
        kept.added.clear();
        kept.deleted.clear();
    }
    // The entries changed since the read are still to be read again: the
    // snapshot stands for the sequence of the read, whatever was applied.
    return BookSnapshot{kept.entries, kept.sequence};
}

void BookCache::keep(std::int64_t bookId, const BookRead &read, std::uint64_t sequence)
{
    if (!read.entries || !read.version) {
        books_.erase(bookId);
        return;
    }
    if (!books_.contains(bookId) && books_.size() >= MostBooks) {
        const auto oldest = std::min_element(books_.begin(), books_.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        books_.erase(oldest);
    }
    books_.insert_or_assign(bookId, Kept{read.entries, *read.version, sequence, changes_, ++uses_, {}, {}});
}

void BookCache::entryAdded(std::int64_t bookId, const EntryRecord &entry)
{
    ++changes_;
    if (const auto kept = books_.find(bookId); kept != books_.end())
        kept->second.added.push_back(entry);
}

void BookCache::entryDeleted(std::int64_t entryId)
{
    ++changes_;
    for (auto book = books_.begin(); book != books_.end();) {
        Kept &kept = book->second;
        const auto added = std::find_if(kept.added.begin(), kept.added.end(),
                                        [entryId](const EntryRecord &entry) { return entry.id == entryId; });
        if (added != kept.added.end()) {
            kept.added.erase(added);
        } else if (!kept.entries->complete()) {
            // Finding out would wait for the rest of the read.
            book = books_.erase(book);
            continue;
        } else {
            const std::size_t count = kept.entries->size();
            for (std::size_t index = 0; index < count; ++index)
                if (kept.entries->at(index).id() == entryId) {
                    kept.deleted.push_back(entryId);
                    break;
                }
        }
        ++book;
    }
}

} // namespace collab::store
