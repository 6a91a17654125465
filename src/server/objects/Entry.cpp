/*
 * Exposes one stored entry as an automation object. DisplayName and Fields answer from a Stamped
 * view whose lambda reads the entry again by id through the store.
 */
#include "Entry.h"

#include "FieldCollection.h"
#include "store/Store.h"

namespace collab::objects {

namespace {

// Dispatch ids start at 1 and follow the order of Members.
enum : automation::DispId { DisplayNameId = 1, FieldsId, DeleteId };

constexpr automation::ServerObject::Member Members[] = {
    {"DisplayName", DisplayNameId, automation::PropertyGet, 0, 0},
    {"Fields", FieldsId, automation::PropertyGet, 0, 0},
    {"Delete", DeleteId, automation::Method, 0, 0},
};

} // namespace

Entry::Entry(std::shared_ptr<store::Store> store, std::int64_t id, store::EntryView entry, store::ChangeStamp stamp)
    : StoreObject(std::move(store)), id_(id),
      entry_(stamp, std::move(entry), [this] { return this->store().entryView(id_); })
{
}

std::span<const automation::ServerObject::Member> Entry::members() const noexcept
{
    return Members;
}

void Entry::invokeMember(automation::DispId id, unsigned, std::span<automation::Variant>,
                         automation::Variant *result)
{
    switch (id) {
    case DisplayNameId: setResult(result, entry_.get().displayName()); break;
    case FieldsId: {
        const store::EntryView &current = entry_.get();
        // The field collection gets the same view and stamp, so it shows the state this entry
        // answers from.
        setResult(result, automation::Variant::adopt(new FieldCollection(sharedStore(), id_, current, entry_.stamp())));
        break;
    }
    case DeleteId: store().deleteEntry(id_); break;
    }
}

} // namespace collab::objects
