#include "Store.h"

#include "SqliteBackend.h"
#include "postgres/PostgresBackend.h"

namespace collab::store {

Store::Store(const StoreOptions &options) : path_(options.path)
{
    if (isPostgresUri(options.path.native()))
        backend_ = std::make_unique<PostgresBackend>(options, counters_);
    else
        backend_ = std::make_unique<SqliteBackend>(options, counters_);
}

Store::~Store() = default;

bool Store::isPostgresUri(std::string_view setting) noexcept
{
    return setting.starts_with("postgresql://") || setting.starts_with("postgres://");
}

} // namespace collab::store
