/*
 * Sets up the bench book, or an empty store, in a PostgreSQL database of its own, named after the
 * process, and drops it on destruction. PostgresBook's constructor creates the database and
 * migrates the schema as the administrator. It then adds the bench person, makes the account and
 * book through a store, bulk-inserts entries and fields with the two array statements, and runs
 * ANALYZE. Only after that does it point sessions at the bench role's URI. Every connection string
 * is built from the ADDRESSPELGAR_TEST_PG* environment settings.
 */
#include "PostgresBook.h"

#include "backend/Backends.h"
#include "backend/postgres/PostgresSchema.h"
#include "postgres/Connection.h"
#include "postgres/Params.h"
#include "store/Store.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace benchbooks {

namespace {

constexpr const char *BenchPassword = "bench-role-password";

// An unset variable reads as an empty string, which available() and uri() treat as not given.
std::string setting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string uri(const std::string &database, const std::string &role, const std::string &password,
                const std::string &host = setting("ADDRESSPELGAR_TEST_PGHOST"))
{
    // The empty host before the slash leaves the connection to the host parameter, a socket folder
    // for libpq; the port is added only when set.
    std::string result = "postgresql://" + role + ":" + password + "@/" + database + "?host=" + host;
    if (const std::string port = setting("ADDRESSPELGAR_TEST_PGPORT"); !port.empty())
        result += "&port=" + port;
    return result;
}

std::string administratorUri(const std::string &database)
{
    return uri(database, setting("ADDRESSPELGAR_TEST_PGUSER"), setting("ADDRESSPELGAR_TEST_PGPASSWORD"));
}

// The entries and their fields in two statements, from the names and values
// BenchBooks gives: a 50,000-entry book one call at a time through the store
// takes minutes.
constexpr const char *InsertEntriesSql =
    "INSERT INTO addresspelgar.entry(book_id, owner_id, display_name) "
    "SELECT $1, $2, convert_to(e.name, 'UTF8') FROM unnest($3::text[]) WITH ORDINALITY e(name, n) ORDER BY e.n";
constexpr const char *InsertFieldsSql =
    "INSERT INTO addresspelgar.field(entry_id, owner_id, name, type, value) "
    "SELECT e.id, $2, convert_to(f.name, 'UTF8'), 1, convert_to(f.value, 'UTF8') "
    "FROM (SELECT id, row_number() OVER (ORDER BY id) AS n FROM addresspelgar.entry WHERE book_id = $1) e "
    "JOIN unnest($3::bigint[], $4::text[], $5::text[]) WITH ORDINALITY f(n, name, value, i) USING (n) "
    "ORDER BY f.i";

// A text[] literal: every element quoted, so that spaces and commas stay in it.
class ArrayLiteral {
public:
    ArrayLiteral &operator<<(const std::string &element)
    {
        // The first element opens the brace: the elements a b and x"y give {"a b","x\"y"}.
        text_ += text_.empty() ? "{\"" : ",\"";
        for (const char c : element) {
            if (c == '"' || c == '\\')
                text_ += '\\';
            text_ += c;
        }
        text_ += '"';
        return *this;
    }
    // No elements gives {}, so unnest yields no rows.
    std::string str() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

// A database of its own, named after the process and a count.
std::string createDatabase()
{
    // The process id keeps concurrent runs apart and the counter keeps one run's databases apart:
    // the second call in process 4242 ends in _4242_2.
    static int counter = 0;
    const std::string database = "addresspelgar_bench_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    collab::postgres::Connection cluster(administratorUri("postgres"));
    cluster.script(("CREATE DATABASE " + database).c_str());
    return database;
}

void dropDatabase(const std::string &database) noexcept
{
    try {
        collab::postgres::Connection cluster(administratorUri("postgres"));
        // WITH (FORCE) ends sessions still connected, so the drop does not fail on them; errors
        // are swallowed because destructors call this.
        cluster.script(("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str());
    } catch (const std::exception &) {
        // The cluster goes when the run ends anyway.
    }
}

void insertEntries(collab::postgres::Connection &admin, std::int64_t accountId, std::int64_t bookId, int entries)
{
    ArrayLiteral names;
    ArrayLiteral numbers;
    ArrayLiteral fieldNames;
    ArrayLiteral values;
    // Entries are numbered from 1, and each number is repeated FieldsPerEntry times, once per
    // field, to match the row_number() InsertFieldsSql gives that entry.
    for (int e = 1; e <= entries; ++e) {
        names << fieldValue(e, 0);
        for (int f = 0; f < FieldsPerEntry; ++f) {
            numbers << std::to_string(e);
            fieldNames << fieldName(f);
            values << fieldValue(e, f);
        }
    }
    using collab::postgres::Params;
    // The entries go in first: the field statement numbers the book's entries by id and joins
    // field group n to entry n, so the nth name inserted gets the nth group.
    admin.exec(InsertEntriesSql, Params().int64(bookId).int64(accountId).text(names.str()));
    admin.exec(InsertFieldsSql, Params()
                                    .int64(bookId)
                                    .int64(accountId)
                                    .text(numbers.str())
                                    .text(fieldNames.str())
                                    .text(values.str()));
}

} // namespace

bool PostgresBook::available()
{
    // The host and the user must both be set; the port and the password may be left out.
    return !setting("ADDRESSPELGAR_TEST_PGHOST").empty() && !setting("ADDRESSPELGAR_TEST_PGUSER").empty();
}

std::string PostgresBook::missing()
{
    return "no PostgreSQL cluster (run through scripts/with-postgres.sh or scripts/bench.sh)";
}

PostgresBook::PostgresBook(int entries)
{
    database_ = createDatabase();
    collab::postgres::Connection admin(administratorUri(database_));
    collab::backend::PostgresSchema::migrate(admin);
    collab::backend::PostgresSchema::addPerson(admin, benchUser(), std::string(BenchPassword));
    std::int64_t accountId = 0;
    std::int64_t bookId = 0;
    {
        // The administrator makes the bench user's account and book.
        collab::store::Store store(collab::backend::openBackend(collab::store::StoreOptions{adminUri(), false, {}, {}, true}));
        // The account and book ids come from the store and are used by the bulk insert below.
        accountId = store.login(benchUser()).id;
        bookId = store.addBook(accountId, BookName).id;
    }
    insertEntries(admin, accountId, bookId, entries);
    // Refreshes the planner's statistics after the bulk insert.
    admin.script("ANALYZE");
    // Sessions log in as the role bench on the cluster's socket, while adminUri() stays with the
    // administrator.
    store_.path = uri(database_, "bench", BenchPassword);
}

PostgresBook::~PostgresBook()
{
    dropDatabase(database_);
}

std::string PostgresBook::adminUri() const
{
    return administratorUri(database_);
}

std::filesystem::path PostgresBook::clusterSocket()
{
    return std::filesystem::path(setting("ADDRESSPELGAR_TEST_PGHOST")) / socketName();
}

std::string PostgresBook::socketName()
{
    const std::string port = setting("ADDRESSPELGAR_TEST_PGPORT");
    // With no port set, the name uses 5432, the port libpq assumes.
    return ".s.PGSQL." + (port.empty() ? std::string("5432") : port);
}

void PostgresBook::connectThrough(const std::filesystem::path &host)
{
    store_.path = uri(database_, "bench", BenchPassword, host.string());
}

EmptyPostgresStore::EmptyPostgresStore() : database_(createDatabase())
{
    // A constructor that throws runs no destructor, so the database is dropped here before the
    // exception goes on.
    try {
        collab::postgres::Connection admin(administratorUri(database_));
        collab::backend::PostgresSchema::migrate(admin);
    } catch (...) {
        dropDatabase(database_);
        throw;
    }
}

EmptyPostgresStore::~EmptyPostgresStore()
{
    dropDatabase(database_);
}

std::string EmptyPostgresStore::adminUri() const
{
    return administratorUri(database_);
}

} // namespace benchbooks
