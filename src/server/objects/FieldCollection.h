#pragma once

#include "FieldList.h"
#include "StoreCollection.h"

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
    FieldCollection(std::shared_ptr<store::Store> store, std::int64_t entryId, store::EntryView fields,
                    store::ChangeStamp stamp);
    ~FieldCollection() override;

protected:
    std::size_t count() override;
    automation::Variant item(std::size_t index) override;
    automation::Variant add(std::span<automation::Variant> args) override;

private:
    // The list as this connection last saw it, read again if it changed it.
    FieldList &current() { return list_->stamp().current() ? *list_ : readAgain(); }
    FieldList &readAgain();
    void dropMadeFields() noexcept;

    FieldList *list_;
    // Objects made by Item from list_, by position, each holding a
    // reference for this collection.
    std::vector<Field *> made_;
};

} // namespace collab::objects
