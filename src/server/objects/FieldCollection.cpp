#include "FieldCollection.h"

#include "Field.h"
#include "store/Store.h"

namespace collab::objects {

namespace {

// The entry as `entry` shows it with `added` last.
store::EntryRecord withField(const store::EntryView &entry, const store::FieldRecord &added)
{
    store::EntryRecord result{entry.id(), std::string(entry.displayName()), {}};
    result.fields.reserve(entry.fields().size() + 1);
    for (const store::EntrySnapshot::Field &field : entry.fields())
        result.fields.push_back(store::FieldRecord{field.id, std::string(entry.snapshot->name(field)), field.type,
                                                   std::string(entry.snapshot->value(field))});
    result.fields.push_back(added);
    return result;
}

} // namespace

FieldCollection::FieldCollection(std::shared_ptr<store::Store> store, std::int64_t entryId, store::EntryView fields,
                                 store::ChangeStamp stamp)
    : StoreCollection(store, 3, "field", "entry"),
      list_(FieldList::make(std::move(store), entryId, std::move(fields), stamp))
{
}

FieldCollection::~FieldCollection()
{
    dropMadeFields();
    list_->release();
}

void FieldCollection::dropMadeFields() noexcept
{
    for (Field *field : made_)
        if (field)
            field->release();
    made_.clear();
}

FieldList &FieldCollection::readAgain()
{
    // Positions may name other fields now: the objects made go with the old
    // list (those still held keep it alive).
    store::ChangeStamp stamp = store().entryStamp(list_->entryId());
    FieldList *read =
        FieldList::make(sharedStore(), list_->entryId(), store().entryView(list_->entryId()), stamp);
    dropMadeFields();
    list_->release();
    list_ = read;
    return *list_;
}

std::size_t FieldCollection::count()
{
    return current().fields().fields().size();
}

automation::Variant FieldCollection::item(std::size_t index)
{
    FieldList &list = current();
    if (made_.empty())
        made_.assign(list.fields().fields().size(), nullptr);
    Field *&made = made_[index];
    if (!made)
        made = new Field(list, list.fields().fields()[index]);
    made->addRef();
    return automation::Variant::adopt(made);
}

automation::Variant FieldCollection::add(std::span<automation::Variant> args)
{
    const std::string name = automation::stringArgument(args[0]);
    const std::int32_t type = automation::integerArgument(args[1]);
    const std::string value = automation::stringArgument(args[2]);
    const std::int64_t entryId = list_->entryId();
    // The fields as they stand, when nothing was written to the entry since
    // they were read: with the new one they are the entry's whole state.
    const bool whole = list_->stamp().current();
    const store::FieldRecord added = store().addField(entryId, name, type, value);
    // Id 0: not made, its entry gone (see Store::addField); nothing to note.
    if (whole && added.id != 0)
        store().noteEntry(store::EntryView::of(withField(list_->fields(), added)));
    // The new field alone, in a list of its own.
    const store::EntryRecord alone{entryId, {}, {added}};
    FieldList *own = FieldList::make(sharedStore(), entryId, store::EntryView::of(alone), store().entryStamp(entryId));
    auto *field = new Field(*own, own->fields().fields()[0]);
    own->release(); // the field holds it
    return automation::Variant::adopt(field);
}

} // namespace collab::objects
