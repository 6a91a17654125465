#pragma once

#include "store/BulkLoad.h"

namespace collab::postgres {
class Connection;
}

namespace collab::store {
class ChangeCounters;
}

namespace collab::backend {

// Books, field definitions, entries and fields streamed into the tables
// with COPY in the batch's transaction: one COPY per table for an account's
// books and two reads of the ids the rows got, whatever their number. Ids
// come from the tables' own sequences in the order of the rows, as one call
// per row would give them; the constraints and triggers of the store check
// every row as they do for a person's INSERT.
//
// Made by PostgresBackend::bulkLoad, on its connection, inside its batch;
// it must not outlive either. A failure marks the batch failed (`failed`,
// the backend's flag), so that it can no longer be committed.
class PostgresBulkLoad final : public store::BulkLoad {
public:
    PostgresBulkLoad(postgres::Connection &connection, store::ChangeCounters &counters, bool &failed);

    void addBooks(std::int64_t accountId, std::span<const store::BulkBook> books,
                  const Progress &progress = {}) override;

private:
    void load(std::int64_t accountId, std::span<const store::BulkBook> books, const Progress &progress);

    postgres::Connection &connection_;
    store::ChangeCounters &counters_;
    bool &failed_;
};

} // namespace collab::backend
