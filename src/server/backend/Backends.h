#pragma once

#include "store/Backend.h"
#include "store/Migration.h"
#include "store/Records.h"
#include "store/StoreOptions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one place that tells the kinds of store apart: a store setting that is
// a PostgreSQL connection URI (postgresql://... or postgres://..., the
// scheme in any case) names a database many machines share
// (PostgresBackend); anything else is the path of a SQLite file
// (SqliteBackend). A setting that begins with a blank, or looks like a URI
// of another scheme, is refused rather than taken for a file name. The server's objects, the
// administrator's tool and the tests open stores and run the administrator's
// commands through here, never through a backend by name.
//
// Every function throws store::StoreError with a description fit for the
// user.
namespace collab::backend {

// A store setting, read.
struct StoreSetting {
    enum class Kind { Sqlite, Postgres };
    Kind kind;
    std::string value; // as the backend takes it (a URI's scheme in lower case)
};
StoreSetting readSetting(std::string_view setting);

// The store a setting names as it may be shown or logged: a SQLite file's
// path, a PostgreSQL database's URI without its password. Throws nothing
// but std::bad_alloc.
std::string shownSetting(std::string_view setting);

// The backend of the store the options name, open; a new SQLite store is
// created on the way.
std::unique_ptr<store::Backend> openBackend(const store::StoreOptions &options);

// Creates the store, or upgrades it to the version this server reads. A new
// SQLite store's missing folders are made only when createFolders is set
// (see StoreOptions).
store::Migration migrateStore(const std::string &setting, bool createFolders = true);

// Creates the store in a PostgreSQL database that holds none yet (a new,
// empty one a store is to be copied into); true when it did. A database
// that holds a store is left as it is; a SQLite store is created as it is
// opened, so nothing is done here.
bool createIfMissing(const std::string &setting);

// Sets up a person of a PostgreSQL store (see PostgresSchema::addPerson);
// refused for a SQLite store, which has no roles. A person the store has
// already keeps their name and e-mail, a role that exists its password.
struct PersonSetUp {
    bool person = false; // the person is new to the store
    bool role = false;   // the role was made now, with the password given
};
PersonSetUp addPerson(const std::string &setting, const store::UserIdentity &identity,
                      const std::optional<std::string> &password);

// What setPerson changes; an unset part stays as it is.
struct PersonChange {
    std::optional<std::string> name, email, password;
};
// A person of a PostgreSQL store as --list-people shows them.
struct PersonSummary {
    std::string role, name, email;
    bool loggedIn = false;
    std::int64_t books = 0; // their own
};

// The people of a PostgreSQL store: change one (name, e-mail, password),
// list them, remove one (with their books and their entry of the system
// address book, and their role; returns how many books went). See
// PostgresSchema; refused for a SQLite store, and for a role that is not a
// person of the store.
void setPerson(const std::string &setting, const std::string &role, const PersonChange &change);
std::vector<PersonSummary> listPeople(const std::string &setting);
std::int64_t removePerson(const std::string &setting, const std::string &role);

// Reads every page of a SQLite store file and then checks its layout,
// without opening it as a store (so a missing file is not created and a
// store that no longer opens can be examined). Empty when sound, else the
// problems, one a line. Refused for a PostgreSQL store, whose server checks
// its own pages, and for a missing file.
std::vector<std::string> checkStoreFile(const std::string &setting);

} // namespace collab::backend
