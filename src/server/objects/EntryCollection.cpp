/*
 * Serves one address book's entries to automation clients from a store snapshot shared with the
 * objects made from it. The constructor takes the book's change stamp, then reads the snapshot and
 * notes the sequence it was read at. entries() replaces the snapshot once that stamp goes stale,
 * dropping the per-position rereads. Item hands out the snapshot's entry when the store reports no
 * change since that sequence; otherwise it reads the entry again and keeps that read by position.
 */
#include "EntryCollection.h"

#include "Entry.h"
#include "store/Store.h"

namespace collab::objects {

EntryCollection::EntryCollection(std::shared_ptr<store::Store> store, std::int64_t bookId)
    : StoreCollection(std::move(store), 1, "entry", "address book"), bookId_(bookId),
      listStamp_(this->store().bookStamp(bookId))
{
    store::BookSnapshot read = this->store().bookSnapshot(bookId);
    snapshot_ = std::move(read.entries);
    snapshotSequence_ = read.sequence;
}

const store::BookEntries &EntryCollection::entries()
{
    // A stale book stamp means entries were added or deleted, so positions may now name other
    // entries; the kept rereads go with the old list.
    if (!listStamp_.current()) {
        store::BookSnapshot read = store().bookSnapshot(bookId_);
        snapshot_ = std::move(read.entries);
        snapshotSequence_ = read.sequence;
        rereads_.clear();
        listStamp_.renew();
    }
    return *snapshot_;
}

std::size_t EntryCollection::count()
{
    return entries().size();
}

automation::Variant EntryCollection::item(std::size_t index)
{
    // snapshot_ is used directly because StoreCollection calls count() before item(), and count()
    // goes through entries(), which has just refreshed it.
    store::EntryView at = snapshot_->at(index); // waits while the entry is still being read
    const std::int64_t entryId = at.id();
    auto reread = rereads_.find(index);
    if (reread == rereads_.end()) {
        // Unchanged since the snapshot: as current as a read made now, so
        // its stamp checks take the quick path while nothing is written.
        if (!store().entryChangedSince(entryId, snapshotSequence_))
            return automation::Variant::adopt(
                new Entry(sharedStore(), entryId, std::move(at), store().entryStamp(entryId)));
        // The entry's stamp is taken before it is read; later Items at this position reuse this
        // read rather than asking the store again.
        const store::ChangeStamp stamp = store().entryStamp(entryId);
        Stamped<store::EntryView> read(stamp, [this, entryId] { return store().entryView(entryId); });
        reread = rereads_.emplace(index, std::move(read)).first;
    }
    const store::EntryView &entry = reread->second.get();
    return automation::Variant::adopt(new Entry(sharedStore(), entryId, entry, reread->second.stamp()));
}

automation::Variant EntryCollection::add(std::span<automation::Variant> args)
{
    // args[0] is the display name; Add takes exactly one argument, as set in the constructor.
    const store::EntryRecord added = store().addEntry(bookId_, automation::stringArgument(args[0]));
    const store::ChangeStamp stamp = store().entryStamp(added.id);
    return automation::Variant::adopt(new Entry(sharedStore(), added.id, store::EntryView::of(added), stamp));
}

} // namespace collab::objects
