#pragma once

#include "store/EntrySnapshot.h"
#include "store/ChangeStamp.h"

#include <cstdint>
#include <memory>

namespace collab::store {
class Store;
}

namespace collab::objects {

// What a FieldCollection and the Field objects it made share: the store, the
// entry's fields as read, and when. Counted without atomics, as every object
// of a session lives on one thread: a walk over a large book makes several
// Field objects per entry, and each would otherwise copy two shared_ptrs.
class FieldList {
public:
    static FieldList *make(std::shared_ptr<store::Store> store, std::int64_t entryId, store::EntryView fields,
                           store::ChangeStamp stamp)
    {
        return new FieldList(std::move(store), entryId, std::move(fields), stamp);
    }

    void addRef() noexcept { ++references_; }
    void release() noexcept
    {
        if (--references_ == 0)
            delete this;
    }

    store::Store &store() const noexcept { return *store_; }
    const std::shared_ptr<store::Store> &sharedStore() const noexcept { return store_; }
    std::int64_t entryId() const noexcept { return entryId_; }
    const store::EntryView &fields() const noexcept { return fields_; }
    const store::ChangeStamp &stamp() const noexcept { return stamp_; }

private:
    FieldList(std::shared_ptr<store::Store> store, std::int64_t entryId, store::EntryView fields, store::ChangeStamp stamp)
        : store_(std::move(store)), entryId_(entryId), fields_(std::move(fields)), stamp_(stamp)
    {
    }

    std::uint32_t references_ = 1;
    std::shared_ptr<store::Store> store_;
    std::int64_t entryId_;
    store::EntryView fields_;
    store::ChangeStamp stamp_;
};

} // namespace collab::objects
