#pragma once

#include "store/EntrySnapshot.h"
#include "Stamped.h"
#include "StoreCollection.h"
#include "store/BookEntries.h"
#include "store/ChangeStamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace collab::objects {

// The entries of a book, each with all its fields, as one transaction read
// them, when the collection is fetched: the store's snapshot of the book,
// read again only when another program changed the book since this
// connection last read it (Store::bookSnapshot). The snapshot is immutable
// and shared by the Entry, FieldCollection and Field objects made from it,
// so walking it costs no database access. A large book may still be being
// read while its first entries are walked (BookEntries); Item waits for what
// is not read yet. Members: Count, Item(index), Add(display name).
//
// This connection's own changes are seen at once, at the cost of what they
// touched: adding or deleting an entry (or deleting the book) fetches the
// snapshot from the store again before the next use, which applies the
// change to the one it keeps; a change to one entry's fields reads that
// entry alone again when Item reaches it, so a loop writing to every entry
// stays linear.
class EntryCollection final : public StoreCollection {
public:
    // Reads the snapshot; throws StoreError. One reference, owned by the caller.
    EntryCollection(std::shared_ptr<store::Store> store, std::int64_t bookId);

protected:
    std::size_t count() override;
    automation::Variant item(std::size_t index) override;
    automation::Variant add(std::span<automation::Variant> args) override;

private:
    const store::BookEntries &entries();

    std::int64_t bookId_;
    store::ChangeStamp listStamp_;
    std::uint64_t snapshotSequence_ = 0; // this connection's changes after it are not in the snapshot
    std::shared_ptr<const store::BookEntries> snapshot_;
    // Entries this connection changed after the snapshot, as read since, by
    // position; the snapshot itself stays untouched.
    std::unordered_map<std::size_t, Stamped<store::EntryView>> rereads_;
};

} // namespace collab::objects
