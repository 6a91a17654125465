#pragma once

#include "postgres/PgError.h"

#include <chrono>
#include <string>
#include <thread>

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
// shared by the whole cluster and all have the password Password. Needs
// only the libpq wrapper (TestStores puts address book stores in it).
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

    // A fresh database.
    static std::string createDatabase();
    static void dropDatabase(const std::string &database) noexcept;
    // Runs SQL as the administrator in database.
    static void adminExec(const std::string &database, const std::string &sql);

    // Runs work again after a failure of the server (up to ten times): tests
    // run in parallel set up the same roles, and the cluster may refuse one
    // of two concurrent changes to its role catalogue.
    template <typename Work>
    static void retried(Work &&work)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                work();
                return;
            } catch (const postgres::PgError &error) {
                if (attempt == 10 || error.connectionLost())
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
            }
        }
    }
};

} // namespace collab::tests
