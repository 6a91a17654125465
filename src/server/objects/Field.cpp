/*
 * Exposes one entry field to automation clients: Name, Type and Value read from the FieldList's
 * snapshot while its stamp stays current. Once the stamp goes stale, readAgain reads the field
 * alone into a snapshot this object owns, and later reads use that. Writes and Delete go straight
 * to the store. Failures get the gone code through StoreObject::codeGone, since Field is no
 * StoreObject.
 */
#include "Field.h"

#include "ServerName.h"
#include "StoreObject.h"
#include "store/Store.h"

namespace collab::objects {

namespace {

enum : automation::DispId { NameId = 1, TypeId, ValueId, DeleteId };

constexpr automation::ServerObject::Member Members[] = {
    {"Name", NameId, automation::PropertyGet, 0, 0},
    {"Type", TypeId, automation::PropertyGet, 0, 0},
    {"Value", ValueId, automation::PropertyGet | automation::PropertyPut, 0, 1},
    {"Delete", DeleteId, automation::Method, 0, 0},
};

} // namespace

// row_ and snapshot_ point into the list's snapshot; the reference taken below keeps that snapshot
// alive as long as this object lives.
Field::Field(FieldList &list, const store::EntrySnapshot::Field &row)
    : list_(&list), id_(row.id), row_(&row), snapshot_(list.fields().snapshot.get()), stamp_(list.stamp())
{
    list_->addRef();
}

Field::~Field()
{
    list_->release();
}

automation::HResult Field::invoke(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                                  automation::Variant *result, automation::ExceptionInfo &exception) noexcept
{
    // The gone code is applied here because Field does not inherit StoreObject::invoke.
    return StoreObject::codeGone(ServerObject::invoke(id, flags, args, result, exception), exception);
}

std::span<const automation::ServerObject::Member> Field::members() const noexcept
{
    return Members;
}

const char *Field::sourceName() const noexcept
{
    return ServerName;
}

// If the store read throws, nothing below runs, so row_, snapshot_ and stamp_ keep their old
// values.
const store::EntrySnapshot::Field &Field::readAgain()
{
    // Throws when the field is gone; what was read stays, still stale.
    reread_ = std::make_shared<const store::EntrySnapshot>(store::EntrySnapshot::of(list_->store().field(id_)));
    // From here reads use reread_, which this object owns; list_ is still held for store() and
    // entryId().
    snapshot_ = reread_.get();
    // A field read alone is the only field of the only entry in its own snapshot, so it sits at
    // entry 0, field 0.
    row_ = &snapshot_->fields(0)[0];
    stamp_.renew();
    return *row_;
}

void Field::invokeMember(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                         automation::Variant *result)
{
    switch (id) {
    case NameId: {
        const store::EntrySnapshot::Field &field = current(); // may move snapshot_: first
        setResult(result, snapshot_->name(field));
        break;
    }
    case TypeId: setResult(result, current().type); break;
    case ValueId:
        if (flags & automation::PropertyPut) {
            // Value takes no argument when read and exactly one when written.
            if (args.size() != 1)
                throw automation::StatusException(automation::Disp_E_BadParamCount);
            // row_ and stamp_ are left as they are; the write to the entry makes stamp_ stale, so
            // the next read goes through readAgain.
            list_->store().setFieldValue(id_, automation::stringArgument(args[0]));
        } else {
            requireNoArguments(args);
            const store::EntrySnapshot::Field &field = current(); // may move snapshot_: first
            setResult(result, snapshot_->value(field));
        }
        break;
    // The entry id goes with the field id for the store's delete.
    case DeleteId: list_->store().deleteField(id_, list_->entryId()); break;
    }
}

} // namespace collab::objects
