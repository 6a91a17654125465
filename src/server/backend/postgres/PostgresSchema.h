#pragma once

#include "store/Records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace collab::postgres {
class Connection;
}

namespace collab::backend {

// The layout of an address book store in a PostgreSQL database: the schema
// "addresspelgar", its version, the row-level security that keeps each
// person to their own account, and what an administrator does to it.
//
// Who sees what: each person connects as a database role of their own that
// is a member of the group role "addresspelgar_user". Policies let a role
// read and change only the books (and their entries, fields and field
// definitions) of the account whose user ID is the role's name, and read
// the shared system address book; the account itself is made from the
// name and e-mail an administrator stored for the role (addPerson) as the
// person is set up, so that they are in the system address book at once. The owner of the schema (the administrator) sees all.
//
// No person can stop the others, whatever SQL client they use: a person has
// no right that locks a whole table (rows are deleted through functions that
// check who asks), and a transaction a person leaves open ends after five
// seconds (idle_in_transaction_session_timeout, set for each person's role in
// the store's database). Ids are the database's alone: a person can neither
// choose the id of a new row nor draw ids from the store's sequences.
//
// Each book has a version, which every change of its entries and their
// fields moves (triggers of the store; a person reads it only through
// book_version(), and only for a book they may read): a server tells by it
// whether others changed a book it read (PostgresBackend::readBook).
//
// Migrations run in one transaction each time, under a lock, so two
// administrators cannot run them at once; a store of a newer version is
// refused. Members throw store::StoreError for a database that is not a
// valid store and postgres::PgError when the server fails.
class PostgresSchema {
public:
    static constexpr std::int32_t Version = 10;
    static constexpr const char *Schema = "addresspelgar";
    static constexpr const char *UserRole = "addresspelgar_user";
    // The longest name a role can have (NAMEDATALEN - 1).
    static constexpr std::size_t MaxRoleNameBytes = 63;

    // The version of the store in the database, 0 when it has none.
    static std::int32_t version(postgres::Connection &connection);
    // Checks that the database holds a store this server reads; returns the
    // id of the system address book. Sets the connection's search path.
    static std::int64_t open(postgres::Connection &connection);
    // Creates or upgrades the store to Version. Returns the version it had.
    static std::int32_t migrate(postgres::Connection &connection);
    // Sets up a person: the role (made with LOGIN and the password when it
    // does not exist; the password only hashed on this side), its membership
    // of the user group, and its account with that name and e-mail (with
    // its entry of the system address book and a personal book), made at
    // once. A person the store has already (set up before, or an account
    // copied from another store) keeps their name and e-mail; a role that
    // exists keeps its password.
    struct PersonSetUp {
        bool person = false; // the person is new to the store
        bool role = false;   // the role was made now, with the password given
    };
    static PersonSetUp addPerson(postgres::Connection &connection, const store::UserIdentity &identity,
                                 const std::optional<std::string> &password);
    // What setPerson changes; an unset part stays as it is.
    struct PersonChange {
        std::optional<std::string> name, firstName, lastName, email, password;
    };
    // Changes a person's name, e-mail (in their account and their entry of
    // the system address book too) or password, in one transaction. Throws
    // StoreError for a role that is not a person of the store.
    static void setPerson(postgres::Connection &connection, const std::string &role, const PersonChange &change);
    // Removes a person in one transaction: their account with its books
    // (their entries, fields and definitions), their entry of the system
    // address book, their person row, and their role (roles are the
    // cluster's: the role goes from every database). Returns how many books
    // went. Throws StoreError for a role that is not a person of the store.
    static std::int64_t removePerson(postgres::Connection &connection, const std::string &role);
    struct Person {
        std::string role, name, email;
        bool loggedIn;
        std::int64_t books; // their own, the system address book not counted
    };
    // The store's people, by role.
    static std::vector<Person> people(postgres::Connection &connection);
    // Whether the connection's role owns the store (and so sees every row).
    static bool administers(postgres::Connection &connection);
};

} // namespace collab::backend
