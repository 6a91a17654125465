#pragma once

#include "store/Records.h"

#include <string>

namespace collab::tests {

// Address book stores in the private PostgreSQL cluster (TestCluster).
class TestStores {
public:
    // A fresh database holding a new store (migrated as the administrator).
    static std::string createStore();
    // Sets up the person of identity in database: role, membership, account
    // data; the role's password is TestCluster::Password.
    static void addPerson(const std::string &database, const store::UserIdentity &identity);
};

} // namespace collab::tests
