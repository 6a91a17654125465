/*
 * Implements the ServerTest fixture. SetUp gives each test a temporary folder and starts
 * automation; on PostgreSQL it also creates a database of the test's own, or skips or fails when
 * no cluster is given. TearDown undoes that setup. Sessions are created directly through
 * objects::Session with an identity built from the user id, and login() returns the RootAccount
 * that the tests drive through Variants. failure and failureCode turn a thrown automation::Error
 * into its text or status code, so tests can assert on refusals.
 */
#include "ServerTest.h"

#include "TestCluster.h"
#include "TestStores.h"
#include "automation/Conversions.h"
#include "automation/Error.h"
#include "automation/Runtime.h"

#include <cstdlib>

namespace collab::tests {

std::string backendName(Backend backend)
{
    // Any backend other than Sqlite is named Postgres; the name serves both printing and test
    // names.
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Lets gtest print a Backend parameter by name instead of as a number.
void PrintTo(Backend backend, std::ostream *out)
{
    *out << backendName(backend);
}

void ServerTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "collab-server-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the created
    // folder's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    automation::initialize();
    if (backend() == Backend::Postgres) {
        if (!TestCluster::given()) {
            // FAIL() returns from SetUp, so the skip below is reached only when the cluster is not
            // required.
            if (TestCluster::required())
                FAIL() << TestCluster::missing();
            GTEST_SKIP() << TestCluster::missing();
        }
        // Kept so storeOptions can build the URI and TearDown can drop the database.
        database_ = TestStores::createStore();
    }
}

void ServerTest::TearDown()
{
    automation::uninitialize();
    // Empty on SQLite or when SetUp stopped early, so nothing is dropped then.
    if (!database_.empty())
        TestCluster::dropDatabase(database_);
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

store::UserIdentity ServerTest::user(const std::string &userId)
{
    return store::UserIdentity{userId, "Name of " + userId, "Name of", userId, userId + "@example.org"};
}

store::StoreOptions ServerTest::storeOptions() const
{
    if (backend() == Backend::Postgres)
        // The administrator loads and copies the accounts of others.
        return store::StoreOptions{TestCluster::uri(database_), false, {}, {}, true};
    return store::StoreOptions{storePath(), false, {}, {}};
}

automation::Variant ServerTest::session(const std::string &userId) const
{
    return session(storeOptions(), userId);
}

automation::Variant ServerTest::session(const store::StoreOptions &options, const std::string &userId) const
{
    store::StoreOptions chosen = options;
    // Only sessions on the test's own database get a per-user role; options pointing elsewhere
    // pass through unchanged.
    if (backend() == Backend::Postgres && options.path == storeOptions().path) {
        // The user logs in as a role of their own, as a person would.
        TestStores::addPerson(database_, user(userId));
        chosen.path = TestCluster::uri(database_, userId);
    }
    // Wraps the newly created session in a Variant through adopt.
    return automation::Variant::adopt(objects::Session::create(objects::SessionOptions{chosen, user(userId)}));
}

automation::Variant ServerTest::login(const std::string &userId) const
{
    return login(storeOptions(), userId);
}

automation::Variant ServerTest::login(const store::StoreOptions &options, const std::string &userId) const
{
    automation::Variant s = session(options, userId);
    // Login is called with its argument omitted.
    s.invoke("Login", {automation::Variant::omitted()});
    return s.get("RootAccount");
}

automation::Variant ServerTest::personalBook(const automation::Variant &account)
{
    return account.get("AddressBooks").call("Item", {2});
}

std::vector<std::string> ServerTest::walk(const automation::Variant &entries)
{
    std::vector<std::string> shown;
    // Count is re-read on every pass, and items are numbered from 1; an entry "bob" with one field
    // Phone=1 yields "bob: Phone=1".
    for (int i = 1; i <= automation::toInt32(entries.get("Count")); ++i) {
        const automation::Variant entry = entries.call("Item", {i});
        std::string line = automation::toText(entry.get("DisplayName")) + ":";
        const automation::Variant fields = entry.get("Fields");
        for (int j = 1; j <= automation::toInt32(fields.get("Count")); ++j)
            line += " " + automation::toText(fields.call("Item", {j}).get("Name")) + "=" +
                    automation::toText(fields.call("Item", {j}).get("Value"));
        shown.push_back(line);
    }
    return shown;
}

// Only automation::Error is caught; any other exception propagates into the test.
std::string ServerTest::failure(const std::function<void()> &work)
{
    try {
        work();
    } catch (const automation::Error &error) {
        return error.what();
    }
    return "(no failure)";
}

automation::HResult ServerTest::failureCode(const std::function<void()> &work)
{
    try {
        work();
    } catch (const automation::Error &error) {
        return error.code();
    }
    return automation::S_Ok;
}

} // namespace collab::tests
