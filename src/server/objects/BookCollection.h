#pragma once

#include "Stamped.h"
#include "StoreCollection.h"
#include "store/Records.h"

#include <optional>
#include <vector>

namespace collab::objects {

// The address books of an account: the system address book first, then the
// account's own books in creation order. Count answers with the books as
// they are now: the list is read again when another program changed the
// store since it was read (on a store that cannot tell so cheaply, at every
// Count), and Item serves the list as of the last Count. Changes made
// through this connection are seen at once (the list is read again).
// Members: Count, Item(index), Add(name).
class BookCollection final : public StoreCollection {
public:
    // Reads the list; throws StoreError. One reference, owned by the caller.
    BookCollection(std::shared_ptr<store::Store> store, std::int64_t accountId);

protected:
    std::size_t count() override;
    automation::Variant item(std::size_t index) override;
    automation::Variant add(std::span<automation::Variant> args) override;
    void countAsked() override;

private:
    Stamped<std::vector<store::BookRecord>> readBooks();

    std::int64_t accountId_;
    // The store's othersVersion when the list was read.
    std::optional<std::int64_t> seenOthers_;
    Stamped<std::vector<store::BookRecord>> books_;
};

} // namespace collab::objects
