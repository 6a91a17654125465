#include "TestStores.h"

#include "TestCluster.h"
#include "backend/postgres/PostgresSchema.h"
#include "postgres/Connection.h"

namespace collab::tests {

std::string TestStores::createStore()
{
    const std::string name = TestCluster::createDatabase();
    postgres::Connection admin(TestCluster::uri(name));
    TestCluster::retried([&] { backend::PostgresSchema::migrate(admin); });
    return name;
}

void TestStores::addPerson(const std::string &database, const store::UserIdentity &identity)
{
    // A connection of its own: tests fork, and a connection must not be
    // shared with a child.
    postgres::Connection admin(TestCluster::uri(database));
    TestCluster::retried(
        [&] { backend::PostgresSchema::addPerson(admin, identity, std::string(TestCluster::Password)); });
}

} // namespace collab::tests
