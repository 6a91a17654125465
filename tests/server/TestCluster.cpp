/*
 * Builds connection URIs for the PostgreSQL test cluster from environment settings and creates,
 * drops and runs SQL in per-test databases there. An unset setting reads as empty, which given()
 * and required() test for. Each database call opens its own administrator connection, to the
 * "postgres" database for create and drop.
 */
#include "TestCluster.h"

#include "postgres/Connection.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace collab::tests {

namespace {

// An unset variable comes back as "", so callers test empty() rather than null.
std::string setting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string encoded(const std::string &text)
{
    static const char *Hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Bytes outside letters, digits and -_.~/ become %XX in upper-case hex: a space (0x20)
        // gives "%20", '@' (0x40) gives "%40".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

} // namespace

bool TestCluster::given()
{
    return !setting("ADDRESSPELGAR_TEST_PGHOST").empty() && !setting("ADDRESSPELGAR_TEST_PGUSER").empty();
}

bool TestCluster::required()
{
    return !setting("ADDRESSPELGAR_TEST_PG_REQUIRED").empty();
}

std::string TestCluster::missing()
{
    return "no PostgreSQL cluster given (ADDRESSPELGAR_TEST_PGHOST and ADDRESSPELGAR_TEST_PGUSER unset): "
           "the PostgreSQL cases are skipped; scripts/test.sh starts a private cluster and runs them";
}

std::string TestCluster::uri(const std::string &database, const std::string &role)
{
    // No role means the administrator, with the user and password from the environment.
    if (role.empty())
        return uri(database, setting("ADDRESSPELGAR_TEST_PGUSER"), setting("ADDRESSPELGAR_TEST_PGPASSWORD"));
    return uri(database, role, Password);
}

std::string TestCluster::uri(const std::string &database, const std::string &role, const std::string &password)
{
    std::string result = "postgresql://" + encoded(role);
    if (!password.empty())
        result += ":" + encoded(password);
    // The host goes in the query, not the authority, so that a socket folder path can serve as
    // host; the port is added only when set.
    result += "@/" + encoded(database) + "?host=" + encoded(setting("ADDRESSPELGAR_TEST_PGHOST"));
    if (const std::string port = setting("ADDRESSPELGAR_TEST_PGPORT"); !port.empty())
        result += "&port=" + encoded(port);
    return result;
}

std::string TestCluster::createDatabase()
{
    static std::atomic<int> counter{0};
    // Process id plus counter keeps names apart across parallel test processes and repeated calls
    // within one.
    const std::string name = "addresspelgar_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    postgres::Connection admin(uri("postgres"));
    // Clears a leftover of the same name; FORCE ends its sessions first.
    admin.script(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str());
    retried([&] { admin.script(("CREATE DATABASE " + name).c_str()); });
    return name;
}

void TestCluster::dropDatabase(const std::string &database) noexcept
{
    try {
        postgres::Connection admin(uri("postgres"));
        admin.script(("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str());
    } catch (const std::exception &) {
        // The cluster goes when the run ends anyway.
    }
}

void TestCluster::adminExec(const std::string &database, const std::string &sql)
{
    postgres::Connection admin(uri(database));
    admin.script(sql.c_str());
}

} // namespace collab::tests
