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
// target: on any failure nothing is written. A target whose backend offers a
// bulk load (Store::bulkLoad: PostgreSQL's COPY) takes each account's books,
// entries and fields through it in a few round trips; the rows, their order
// and their ids are those that one call per row gives. Throws
// store::StoreError, also when the target already holds accounts.
class StoreCopy {
public:
    using Summary = StoreCounts;
    // How far the copy is: the accounts done, of how many, and the entries
    // copied so far, the account under way's included.
    struct Step {
        std::size_t accounts = 0;
        std::size_t ofAccounts = 0;
        std::size_t entries = 0;
    };
    // Told after each account, and within a large account after every few
    // thousand entries.
    using Progress = std::function<void(const Step &step)>;

    static Summary copy(store::Store &from, store::Store &to, const Progress &progress = {});
};

} // namespace collab::admin
