#pragma once

#include "ScriptedServer.h"

#include "automation/Variant.h"
#include "store/Records.h"
#include "store/StoreOptions.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// Builds one address book of `entries` entries with 8 fields each (the five
// record columns, "Test Field" and two fields no column shows) in each of the
// servers, so that all answer the same calls with the same data.
namespace benchbooks {

inline constexpr int FieldsPerEntry = 8;
inline constexpr const char *BookName = "Bench Book";

// Field `field` (0 to FieldsPerEntry - 1) of entry `entry` (from 1): its
// name, and its value: the name's first four letters, '-', the entry number.
// An entry's display name is the value of its first field.
const char *fieldName(int field);
std::string fieldValue(int entry, int field);

// The fields the main window's grid shows, in its column order (views, as
// the window keeps them: a refresh compares each some 50 times per entry).
inline constexpr std::array<std::string_view, 6> ColumnFields = {
    "Last Name", "First Name", "Office Phone Number", "User ID", "E-Mail Address", "Test Field"};

// The user every store's sessions log in as ("bench").
collab::store::UserIdentity benchUser();

// A book in a store that the real server opens; sessions log in as the bench
// user. Uninstalls on destruction.
class StoredBook {
public:
    virtual ~StoredBook();
    StoredBook(const StoredBook &) = delete;
    StoredBook &operator=(const StoredBook &) = delete;

    // A logged-in session on the store (one reference, owned by the result).
    automation::Variant session() const;
    // Makes automation::createObject("ValdrinOrvastaSession") open this store.
    // With calls, every late-bound call made on the objects reached from a
    // session handed out (the session included) adds one to *calls, which
    // must outlive them: the calls a command makes, counted on the real
    // server rather than worked out by hand.
    void install(std::int64_t *calls = nullptr) const;
    void uninstall() const;

protected:
    StoredBook() = default;

    // Where sessions open the store; set by the constructor of each kind.
    collab::store::StoreOptions store_;
};

// A SQLite store in a fresh temporary folder, removed on destruction.
class SqliteBook : public StoredBook {
public:
    explicit SqliteBook(int entries);
    ~SqliteBook() override;

    // Adds another book of `entries` entries shaped like the bench book to
    // the bench user's account, in one transaction on a connection of its
    // own (sessions see it in collections fetched afterwards).
    void addBook(const std::string &name, int entries) const;
    // The store file, for a raw connection of a benchmark's own.
    const std::filesystem::path &path() const { return store_.path; }

private:
    std::filesystem::path folder_;
};

// Fills a scripted server: a one-entry system book first, then the book.
void fillScripted(scripted::ScriptedServer &server, int entries);

// Postgres needs a cluster (see PostgresBook::available).
enum class Server { Scripted, Sqlite, Postgres };

// The book of `entries` entries in a store of the chosen kind, not installed;
// Server::Scripted has no store and throws std::invalid_argument.
std::unique_ptr<StoredBook> storedBook(Server server, int entries);

// The book of `entries` entries in the chosen server, installed so that
// automation::createObject("ValdrinOrvastaSession") reaches it, until
// destruction. The scripted server records nothing: a recording double
// would measure its own bookkeeping.
class InstalledBook {
public:
    InstalledBook(Server server, int entries);
    ~InstalledBook();
    InstalledBook(const InstalledBook &) = delete;
    InstalledBook &operator=(const InstalledBook &) = delete;

private:
    std::unique_ptr<scripted::ScriptedServer> scripted_;
    std::unique_ptr<StoredBook> stored_;
};

// The bench book, and its entry collection, through a session of any server.
automation::Variant benchBook(const automation::Variant &session);
automation::Variant benchEntries(const automation::Variant &session);

// One refresh's worth of calls over a book's entries, as the main window's
// display refresh makes them: per entry Item, Fields, Count, then per field
// a name test against each column (Item+Name) and Item+Value on a match.
// Returns the number of calls made.
std::int64_t refreshWalk(const automation::Variant &book);

} // namespace benchbooks
