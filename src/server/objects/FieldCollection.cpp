#include "FieldCollection.h"

#include "Field.h"
#include "store/Store.h"

namespace collab::objects {

FieldCollection::FieldCollection(std::shared_ptr<store::Store> store, std::int64_t entryId, EntryView fields,
                                 store::ChangeStamp stamp)
    : StoreCollection(std::move(store), 3, "field", "entry"), entryId_(entryId),
      fields_(stamp, std::move(fields), [this] { return EntryView::of(this->store().entry(entryId_)); })
{
}

FieldCollection::~FieldCollection()
{
    dropMadeFields();
}

void FieldCollection::dropMadeFields() noexcept
{
    for (Field *field : made_)
        if (field)
            field->release();
    made_.clear();
    madeFrom_ = nullptr;
}

std::size_t FieldCollection::count()
{
    return fields_.get().fields().size();
}

automation::Variant FieldCollection::item(std::size_t index)
{
    const EntryView &current = fields_.get();
    if (madeFrom_ != current.snapshot.get()) {
        // The list was read again: positions may name other fields now.
        dropMadeFields();
        made_.assign(current.fields().size(), nullptr);
        madeFrom_ = current.snapshot.get();
    }
    Field *&made = made_[index];
    if (!made)
        made = new Field(sharedStore(), FieldView{current.snapshot, &current.fields()[index]}, fields_.stamp());
    made->addRef();
    return automation::Variant::adopt(made);
}

automation::Variant FieldCollection::add(std::span<automation::Variant> args)
{
    const std::string name = automation::stringArgument(args[0]);
    const std::int32_t type = automation::integerArgument(args[1]);
    const std::string value = automation::stringArgument(args[2]);
    const store::FieldRecord added = store().addField(entryId_, name, type, value);
    return automation::Variant::adopt(new Field(sharedStore(), FieldView::of(added), store().entryStamp(entryId_)));
}

} // namespace collab::objects
