#pragma once

#include "EntrySnapshot.h"
#include "Records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace collab::store {

// One address book to add in bulk: its name, its field definitions and its
// entries with their fields, each in order (the ids in them are ignored).
struct BulkBook {
    std::string name;
    std::vector<DefinitionRecord> definitions;
    std::shared_ptr<const EntrySnapshot> entries;
};

// A way to add many rows at once that a backend may offer inside a batch
// (Store::bulkLoad), for the administrator's copy of a whole store: the same
// rows as adding them one by one through Store, in the same order (ids go in
// the order the rows are given), but in a few round trips instead of one per
// row. The database still checks its rules on every row. Only for an
// administrator, who writes every account.
//
// It lives as long as the batch it was made in; every row is part of that
// batch, so a failure leaves none of them once the batch ends uncommitted.
// Throws StoreError; after a failure the batch is undone and can only end
// uncommitted.
class BulkLoad {
public:
    // Told after every ProgressStep entries of one addBooks call: how many
    // have gone out so far.
    using Progress = std::function<void(std::size_t entries)>;
    static constexpr std::size_t ProgressStep = 5000;

    virtual ~BulkLoad() = default;

    // Adds the books to the account, after the books it has.
    virtual void addBooks(std::int64_t accountId, std::span<const BulkBook> books, const Progress &progress = {}) = 0;
};

} // namespace collab::store
