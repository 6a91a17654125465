#include "PostgresBook.h"

#include "BenchBooks.h"
#include "objects/Session.h"
#include "postgres/Connection.h"
#include "postgres/PostgresSchema.h"
#include "store/Store.h"

#include "automation/ServerRegistry.h"

#include <cstdlib>
#include <unistd.h>

namespace benchbooks {

namespace {

constexpr const char *BenchPassword = "bench-role-password";

std::string setting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string uri(const std::string &database, const std::string &role, const std::string &password)
{
    std::string result = "postgresql://" + role + ":" + password + "@/" + database +
                         "?host=" + setting("ADDRESSPELGAR_TEST_PGHOST");
    if (const std::string port = setting("ADDRESSPELGAR_TEST_PGPORT"); !port.empty())
        result += "&port=" + port;
    return result;
}

std::string administratorUri(const std::string &database)
{
    return uri(database, setting("ADDRESSPELGAR_TEST_PGUSER"), setting("ADDRESSPELGAR_TEST_PGPASSWORD"));
}

collab::store::UserIdentity benchUser()
{
    return collab::store::UserIdentity{"bench", "Bench Mark", "Bench", "Mark", "bench@example.org"};
}

collab::objects::SessionOptions optionsFor(const std::string &database)
{
    collab::objects::SessionOptions options;
    options.store = collab::store::StoreOptions{uri(database, "bench", BenchPassword), false, {}};
    options.user = benchUser();
    return options;
}

// The entries and fields in three statements; values as BenchBooks makes
// them: the first four letters of the field name, '-', the entry number.
constexpr const char *InsertBookSql = "INSERT INTO addresspelgar.book(account_id, kind, name) "
                                      "VALUES ($1, 1, convert_to('Bench Book', 'UTF8')) RETURNING id";
constexpr const char *InsertEntriesSql =
    "INSERT INTO addresspelgar.entry(book_id, owner_id, display_name) "
    "SELECT $1, $2, convert_to('Last-' || g, 'UTF8') FROM generate_series(1, $3) g ORDER BY g";
constexpr const char *InsertFieldsSql =
    "INSERT INTO addresspelgar.field(entry_id, owner_id, name, type, value) "
    "SELECT e.id, $2, convert_to(n.name, 'UTF8'), 1, convert_to(left(n.name, 4) || '-' || (e.id - f.first + 1), "
    "'UTF8') FROM addresspelgar.entry e, (SELECT min(id) AS first FROM addresspelgar.entry WHERE book_id = $1) f, "
    "(VALUES (0, 'Last Name'), (1, 'Nickname'), (2, 'First Name'), (3, 'Office Phone Number'), (4, 'User ID'), "
    "(5, 'Department'), (6, 'E-Mail Address'), (7, 'Test Field')) n(i, name) "
    "WHERE e.book_id = $1 ORDER BY e.id, n.i";

} // namespace

bool PostgresBook::available()
{
    return !setting("ADDRESSPELGAR_TEST_PGHOST").empty() && !setting("ADDRESSPELGAR_TEST_PGUSER").empty();
}

std::string PostgresBook::missing()
{
    return "no PostgreSQL cluster (run through scripts/with-postgres.sh or scripts/bench.sh)";
}

PostgresBook::PostgresBook(int entries)
{
    static int counter = 0;
    database_ = "addresspelgar_bench_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    {
        collab::postgres::Connection cluster(administratorUri("postgres"));
        cluster.script(("CREATE DATABASE " + database_).c_str());
    }
    collab::postgres::Connection admin(administratorUri(database_));
    collab::postgres::PostgresSchema::migrate(admin);
    collab::postgres::PostgresSchema::addPerson(admin, benchUser(), std::string(BenchPassword));
    std::int64_t accountId = 0;
    {
        collab::store::Store store(collab::store::StoreOptions{administratorUri(database_), false, {}});
        accountId = store.login(benchUser()).id;
    }
    const std::int64_t bookId =
        admin.exec(InsertBookSql, collab::postgres::Params().int64(accountId)).integer(0, 0);
    admin.exec(InsertEntriesSql, collab::postgres::Params().int64(bookId).int64(accountId).int64(entries));
    admin.exec(InsertFieldsSql, collab::postgres::Params().int64(bookId).int64(accountId));
    admin.script("ANALYZE");
}

PostgresBook::~PostgresBook()
{
    uninstall();
    try {
        collab::postgres::Connection cluster(administratorUri("postgres"));
        cluster.script(("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)").c_str());
    } catch (const std::exception &) {
        // The cluster goes when the run ends anyway.
    }
}

std::string PostgresBook::adminUri() const
{
    return administratorUri(database_);
}

automation::Variant PostgresBook::session() const
{
    automation::Variant session =
        automation::Variant::adopt(collab::objects::Session::create(optionsFor(database_)));
    session.invoke("Login", {automation::Variant::omitted()});
    return session;
}

void PostgresBook::install() const
{
    const auto options = optionsFor(database_);
    automation::ServerRegistry::instance().registerFactory("ValdrinOrvastaSession",
                                                           [options](automation::Dispatch **object) {
                                                               *object = collab::objects::Session::create(options);
                                                               return automation::S_Ok;
                                                           });
}

void PostgresBook::uninstall() const
{
    automation::ServerRegistry::instance().unregisterFactory("ValdrinOrvastaSession");
}

} // namespace benchbooks
