#pragma once

#include "StoreCounts.h"

#include <cstddef>
#include <functional>

namespace collab::store {
class Store;
}

namespace collab::admin {

// Copies every account, book, field definition, entry and field of one
// store into another, empty one, through the Store API, so it works between
// any two backends (SQLite to PostgreSQL and back). Accounts come across in
// creation order, so the system address book lists them as before; each
// account's books, entries and fields keep their order. Ids are the
// target's own.
//
// Both stores are opened by their administrator (a PostgreSQL role that
// owns the store sees and writes every account). All in one batch on the
// target: on any failure nothing is written. Throws store::StoreError, also
// when the target already holds accounts.
class StoreCopy {
public:
    using Summary = StoreCounts;
    // Told after each account: how many are copied, of how many.
    using Progress = std::function<void(std::size_t copied, std::size_t accounts)>;

    static Summary copy(store::Store &from, store::Store &to, const Progress &progress = {});
};

} // namespace collab::admin
