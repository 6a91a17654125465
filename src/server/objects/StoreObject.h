#pragma once

#include "automation/ServerObject.h"

#include <memory>

namespace collab::store {
class Store;
}

namespace collab::objects {

// Base of the objects a logged-in session hands out: each keeps the store
// connection alive for as long as it lives, and reports failures under the
// server's name. Objects of one session are used by one thread at a time.
class StoreObject : public automation::ServerObject {
public:
    // As ServerObject's, and a failure because the item is gone carries
    // automation::E_ItemGone as its code.
    automation::HResult invoke(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                               automation::Variant *result, automation::ExceptionInfo &exception) noexcept override;

    // Gives a failure whose description says its row is gone the code
    // automation::E_ItemGone; returns status. For the objects that are no
    // StoreObject (Field) as well.
    static automation::HResult codeGone(automation::HResult status, automation::ExceptionInfo &exception) noexcept;

protected:
    explicit StoreObject(std::shared_ptr<store::Store> store) noexcept : store_(std::move(store)) {}

    const char *sourceName() const noexcept override;
    store::Store &store() const noexcept { return *store_; }
    const std::shared_ptr<store::Store> &sharedStore() const noexcept { return store_; }

private:
    std::shared_ptr<store::Store> store_;
};

} // namespace collab::objects
