#pragma once

#include "store/Records.h"

#include <string>

namespace collab::tests {

// The private PostgreSQL cluster the tests were given, through environment
// variables that scripts/with-postgres.sh sets:
//   ADDRESSPELGAR_TEST_PGHOST      its socket folder (or host name)
//   ADDRESSPELGAR_TEST_PGPORT      its port
//   ADDRESSPELGAR_TEST_PGUSER      a superuser, the stores' administrator
//   ADDRESSPELGAR_TEST_PGPASSWORD  that superuser's password
//   ADDRESSPELGAR_TEST_PG_REQUIRED when set, a missing cluster fails the
//                                  tests instead of skipping them
// Each test gets a database of its own; the roles of the people in it are
// shared by the whole cluster and all have the password Password.
class TestCluster {
public:
    static constexpr const char *Password = "test-role-password";

    static bool given();
    static bool required();
    static std::string missing(); // why the PostgreSQL cases cannot run

    // A connection URI for database as role (the administrator when role is
    // empty); password as given, or the role's usual one.
    static std::string uri(const std::string &database, const std::string &role = {});
    static std::string uri(const std::string &database, const std::string &role, const std::string &password);

    // A fresh database holding a new store (migrated as the administrator).
    static std::string createStore();
    // A fresh database without a store.
    static std::string createDatabase();
    static void dropDatabase(const std::string &database) noexcept;
    // Sets up the person of identity in database: role, membership, account data.
    static void addPerson(const std::string &database, const store::UserIdentity &identity);
    // Runs SQL as the administrator in database.
    static void adminExec(const std::string &database, const std::string &sql);
};

} // namespace collab::tests
