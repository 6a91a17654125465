#pragma once

#include "SnapshotViews.h"
#include "Stamped.h"
#include "StoreCollection.h"
#include "store/ChangeStamp.h"

#include <vector>

namespace collab::objects {

class Field;

// The fields of one entry, in creation order, from the snapshot the entry
// came from; read again once this connection changes the entry. Fields of
// one entry may share a name. Members: Count, Item(index), Add(name, type,
// value).
//
// Item hands out one Field object per position for as long as the field
// list it was made from is current: a walk that asks each field for its
// name several times makes each object once.
class FieldCollection final : public StoreCollection {
public:
    // stamp: the entry's change stamp, taken when fields were read. One
    // reference, owned by the caller.
    FieldCollection(std::shared_ptr<store::Store> store, std::int64_t entryId, EntryView fields,
                    store::ChangeStamp stamp);
    ~FieldCollection() override;

protected:
    std::size_t count() override;
    automation::Variant item(std::size_t index) override;
    automation::Variant add(std::span<automation::Variant> args) override;

private:
    void dropMadeFields() noexcept;

    std::int64_t entryId_;
    Stamped<EntryView> fields_;
    // Objects made by Item, by position, each holding a reference for this
    // collection; they belong to the snapshot madeFrom_.
    std::vector<Field *> made_;
    const store::EntrySnapshot *madeFrom_ = nullptr;
};

} // namespace collab::objects
