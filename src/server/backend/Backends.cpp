/*
 * Turns a store setting into a SQLite path or a PostgreSQL URI, then routes opening, migration,
 * person management and file checks to the matching backend. Every function first calls
 * readSetting, so a refused setting fails the same way everywhere. PostgreSQL driver errors are
 * caught and rethrown as store::StoreError, with a text built by explain.
 */
#include "Backends.h"

#include "backend/postgres/PostgresBackend.h"
#include "backend/postgres/PostgresFailures.h"
#include "backend/postgres/PostgresSchema.h"
#include "backend/sqlite/SqliteBackend.h"
#include "postgres/Connection.h"
#include "postgres/PgError.h"
#include "store/OsUser.h"
#include "store/StoreError.h"

#include <cctype>

namespace collab::backend {

namespace {

// Common prefix of the messages that refuse a setting.
constexpr const char *Refused = "Cannot open the address book store: its setting ";

bool isPostgres(const StoreSetting &setting)
{
    return setting.kind == StoreSetting::Kind::Postgres;
}

} // namespace

// An empty setting is not refused; it comes back as a SQLite setting with an empty value.
StoreSetting readSetting(std::string_view setting)
{
    // Neither part of a path nor of a URI in practice: a slip when the
    // setting was written, which would make a new store somewhere else.
    if (!setting.empty() && std::isspace(static_cast<unsigned char>(setting.front())))
        throw store::StoreError(std::string(Refused) + "begins with a blank");
    // A scheme: a letter, then letters, digits, '+', '-' or '.', then "://".
    std::size_t end = 0;
    const auto schemeCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    // The scheme is scanned only when the first character is a letter. For example, "C:\x" stops
    // at ':' with end 1, but the next three characters are ":\x", not "://", so it is taken as a
    // SQLite path. "./db" has end 0 and is also a path.
    if (!setting.empty() && std::isalpha(static_cast<unsigned char>(setting.front())))
        while (end < setting.size() && schemeCharacter(setting[end]))
            ++end;
    if (end == 0 || setting.substr(end, 3) != "://")
        return StoreSetting{StoreSetting::Kind::Sqlite, std::string(setting)};
    std::string scheme(setting.substr(0, end));
    for (char &c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "postgresql" && scheme != "postgres")
        throw store::StoreError(std::string(Refused) + "is a URI of an unknown kind (" + scheme +
                                "://); a store is a SQLite file or a PostgreSQL database (postgresql://...)");
    return StoreSetting{StoreSetting::Kind::Postgres, scheme + std::string(setting.substr(end))};
}

std::string shownSetting(std::string_view written)
{
    try {
        const StoreSetting setting = readSetting(written);
        return isPostgres(setting) ? postgres::Connection::locationOf(setting.value) : setting.value;
    } catch (const std::exception &) {
        // When readSetting refuses the setting, only the text before the first "://" is shown,
        // followed by "://...", so the rest of a refused URI never reaches the output.
        return std::string(written.substr(0, written.find("://"))) + "://...";
    }
}

std::unique_ptr<store::Backend> openBackend(const store::StoreOptions &options)
{
    // The options are copied with only the path replaced by the setting's value, so the backend
    // receives the lower-cased scheme.
    const StoreSetting setting = readSetting(options.path.native());
    store::StoreOptions read = options;
    read.path = setting.value;
    if (isPostgres(setting))
        return std::make_unique<PostgresBackend>(read);
    return std::make_unique<SqliteBackend>(read);
}

namespace {

std::string migrationFailure(const postgres::PgError &error)
{
    // SQLSTATE 42501 is PostgreSQL's insufficient_privilege code. The hint is added only when the
    // server's message mentions a database, not some other object.
    std::string text = "Cannot create or upgrade the address book store: " + explain(error);
    // The store's schema is made in the database: its owner may, a role
    // that merely has the right to create databases may not.
    if (error.sqlState() == "42501" && std::string_view(error.what()).find("for database") != std::string_view::npos)
        text += "; the role that creates the store must own the database (createdb --owner ROLE DATABASE, or "
                "ALTER DATABASE DATABASE OWNER TO ROLE as a superuser)";
    return text;
}

} // namespace

store::Migration migrateStore(const std::string &written, bool createFolders)
{
    const StoreSetting setting = readSetting(written);
    // Only PgError is translated here; a SQLite migration's errors pass through unchanged.
    if (!isPostgres(setting))
        return SqliteBackend::migrate(setting.value, createFolders);
    try {
        return PostgresBackend::migrate(setting.value);
    } catch (const postgres::PgError &error) {
        throw store::StoreError(migrationFailure(error));
    }
}

bool createIfMissing(const std::string &written)
{
    const StoreSetting setting = readSetting(written);
    if (!isPostgres(setting))
        return false;
    try {
        postgres::Connection connection(setting.value);
        // Version 0 is taken to mean no store schema; a database at any other version is left
        // untouched and reported as false.
        if (PostgresSchema::version(connection) != 0)
            return false;
        PostgresSchema::migrate(connection);
        return true;
    } catch (const postgres::PgError &error) {
        throw store::StoreError(migrationFailure(error));
    }
}

PersonSetUp addPerson(const std::string &written, const store::UserIdentity &identity,
                      const std::optional<std::string> &password)
{
    const StoreSetting setting = readSetting(written);
    // The setting is checked before any connection is made.
    if (!isPostgres(setting))
        throw store::StoreError("--add-person is for a PostgreSQL store (postgresql://...); a SQLite store is "
                                "created when it is first opened and has no roles");
    try {
        postgres::Connection connection(setting.value);
        const PostgresSchema::PersonSetUp setUp = PostgresSchema::addPerson(connection, identity, password);
        return PersonSetUp{setUp.person, setUp.role};
    } catch (const postgres::PgError &error) {
        throw store::StoreError("Cannot add the person: " + explain(error));
    }
}

namespace {

// The setting of a PostgreSQL store, for a command about its people.
std::string peopleStore(const std::string &written, const char *command)
{
    const StoreSetting setting = readSetting(written);
    if (!isPostgres(setting))
        throw store::StoreError(std::string(command) +
                                " is for a PostgreSQL store (postgresql://...); a SQLite store has no people "
                                "but the user whose file it is");
    return setting.value;
}

} // namespace

void setPerson(const std::string &written, const std::string &role, const PersonChange &change)
{
    const std::string uri = peopleStore(written, "--set-person");
    // Empty strings are refused before connecting; an unset part means no change.
    if ((change.name && change.name->empty()) || (change.email && change.email->empty()))
        throw store::StoreError("Cannot change the person: a name or e-mail cannot be empty");
    PostgresSchema::PersonChange schemaChange;
    if (change.name) {
        // The name is split into full, first and last names the same way an account's name is,
        // with the role standing in as the user ID.
        const store::UserIdentity named = store::OsUser::fromPasswd(role, *change.name, "");
        schemaChange.name = named.name;
        schemaChange.firstName = named.firstName;
        schemaChange.lastName = named.lastName;
    }
    schemaChange.email = change.email;
    schemaChange.password = change.password;
    try {
        postgres::Connection connection(uri);
        PostgresSchema::setPerson(connection, role, schemaChange);
    } catch (const postgres::PgError &error) {
        throw store::StoreError("Cannot change the person: " + explain(error));
    }
}

std::vector<PersonSummary> listPeople(const std::string &written)
{
    const std::string uri = peopleStore(written, "--list-people");
    try {
        postgres::Connection connection(uri);
        std::vector<PersonSummary> result;
        // Copies each person's fields into the backend-neutral PersonSummary, so callers do not
        // depend on PostgresSchema.
        for (const PostgresSchema::Person &person : PostgresSchema::people(connection))
            result.push_back(PersonSummary{person.role, person.name, person.email, person.loggedIn, person.books});
        return result;
    } catch (const postgres::PgError &error) {
        throw store::StoreError("Cannot list the people: " + explain(error));
    }
}

std::int64_t removePerson(const std::string &written, const std::string &role)
{
    const std::string uri = peopleStore(written, "--remove-person");
    try {
        postgres::Connection connection(uri);
        // Returns how many books were removed, as PostgresSchema::removePerson reports it.
        return PostgresSchema::removePerson(connection, role);
    } catch (const postgres::PgError &error) {
        throw store::StoreError("Cannot remove the person: " + explain(error));
    }
}

std::vector<std::string> checkStoreFile(const std::string &written)
{
    const StoreSetting setting = readSetting(written);
    // SqliteBackend::checkFile reads the file directly, so the store is never opened here.
    if (isPostgres(setting))
        throw store::StoreError("--check is for a SQLite store; a PostgreSQL server checks its own pages");
    return SqliteBackend::checkFile(setting.value);
}

} // namespace collab::backend
