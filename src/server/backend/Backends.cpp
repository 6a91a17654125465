#include "Backends.h"

#include "backend/postgres/PostgresBackend.h"
#include "backend/postgres/PostgresFailures.h"
#include "backend/postgres/PostgresSchema.h"
#include "backend/sqlite/SqliteBackend.h"
#include "postgres/Connection.h"
#include "postgres/PgError.h"
#include "store/StoreError.h"

namespace collab::backend {

bool isPostgresUri(std::string_view setting) noexcept
{
    return setting.starts_with("postgresql://") || setting.starts_with("postgres://");
}

std::unique_ptr<store::Backend> openBackend(const store::StoreOptions &options)
{
    if (isPostgresUri(options.path.native()))
        return std::make_unique<PostgresBackend>(options);
    return std::make_unique<SqliteBackend>(options);
}

store::Migration migrateStore(const std::string &setting)
{
    if (!isPostgresUri(setting))
        return SqliteBackend::migrate(setting);
    try {
        return PostgresBackend::migrate(setting);
    } catch (const postgres::PgError &error) {
        throw store::StoreError("Cannot create or upgrade the address book store: " + explain(error));
    }
}

void addPerson(const std::string &setting, const store::UserIdentity &identity,
               const std::optional<std::string> &password)
{
    if (!isPostgresUri(setting))
        throw store::StoreError("--add-person is for a PostgreSQL store (postgresql://...); a SQLite store is "
                                "created when it is first opened and has no roles");
    try {
        postgres::Connection connection(setting);
        PostgresSchema::addPerson(connection, identity, password);
    } catch (const postgres::PgError &error) {
        throw store::StoreError("Cannot add the person: " + explain(error));
    }
}

std::vector<std::string> checkStoreFile(const std::string &setting)
{
    if (isPostgresUri(setting))
        throw store::StoreError("--check is for a SQLite store; a PostgreSQL server checks its own pages");
    return SqliteBackend::checkFile(setting);
}

} // namespace collab::backend
