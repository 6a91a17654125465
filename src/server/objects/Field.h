#pragma once

#include "FieldList.h"
#include "automation/ServerObject.h"
#include "store/ChangeStamp.h"
#include "store/EntrySnapshot.h"

#include <memory>

namespace collab::objects {

// One field of an entry. Members: Name, Type, Value (get and put), Delete.
// Reads answer from the field list it came from until this connection
// changes its entry; then the field is read again and fails if it is gone.
class Field final : public automation::ServerObject {
public:
    // As ServerObject's, a failure because the field is gone coded
    // automation::E_ItemGone (StoreObject::codeGone).
    automation::HResult invoke(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                               automation::Variant *result, automation::ExceptionInfo &exception) noexcept override;
    // The field at `row` of list (whose stamp it starts from). Holds a
    // reference to list. One reference, owned by the caller.
    Field(FieldList &list, const store::EntrySnapshot::Field &row);
    ~Field() override;

protected:
    std::span<const Member> members() const noexcept override;
    void invokeMember(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                      automation::Variant *result) override;
    const char *sourceName() const noexcept override;

private:
    // The field as this connection last saw it (in snapshot_).
    const store::EntrySnapshot::Field &current() { return stamp_.current() ? *row_ : readAgain(); }
    const store::EntrySnapshot::Field &readAgain();

    FieldList *list_;
    std::int64_t id_;
    const store::EntrySnapshot::Field *row_;    // in list_'s snapshot, or in reread_
    const store::EntrySnapshot *snapshot_;      // the snapshot row_ is in
    std::shared_ptr<const store::EntrySnapshot> reread_; // the field read alone, once it was
    store::ChangeStamp stamp_;
};

} // namespace collab::objects
