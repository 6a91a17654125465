/*
 * Checks what only the shared PostgreSQL backend does. These are what a person's role may read and
 * change over plain SQL, and how failed logins are described and logged. Also checked: how the
 * schema is migrated and upgraded from older store versions, and how book versions, field packs,
 * retries of aborted changes and grouped field changes behave. Most tests act through automation
 * sessions and then check the store as the administrator with adminCount. Others open rawSession
 * as a person's role to try statements the server itself never sends. UndoVersion8Sql takes a
 * store back to version 7 so an upgrade can run again, and some tests add statements to reach
 * version 4 or 5.
 */
#include "ServerTest.h"

#include "TestCluster.h"
#include "TestStores.h"
#include "automation/CommandScope.h"
#include "backend/Backends.h"
#include "backend/postgres/PostgresSchema.h"
#include "postgres/Connection.h"
#include "postgres/Params.h"
#include "postgres/PgError.h"
#include "store/StoreError.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace collab::tests {
namespace {

using automation::Variant;
using postgres::Connection;
using postgres::PgError;
using postgres::Result;
using ::testing::HasSubstr;

// What store versions 8 to 10 added (the books' versions, the changes of
// fields in groups, each field's pack for a book's read), dropped again to
// fake an
// older store; the upgrade makes it anew. delete_field gets back the shape
// it had before (an upgrade from before version 7 replaces its body, and
// version 8 the whole function).
constexpr const char *UndoVersion8Sql =
    "SET search_path = addresspelgar; "
    "ALTER TABLE field DROP COLUMN packed; "
    "DROP FUNCTION add_fields(bigint[], bytea[], integer[], bytea[]), delete_fields(bigint[]); "
    "DROP TRIGGER version_added ON entry; DROP TRIGGER version_changed ON entry; DROP TRIGGER version_deleted ON entry; "
    "DROP TRIGGER version_added ON field; DROP TRIGGER version_changed ON field; DROP TRIGGER version_deleted ON field; "
    "DROP TRIGGER version_new_book ON book; "
    "DROP FUNCTION book_version(bigint), entries_changed(), fields_changed(), note_new_book(), "
    "bump_book_versions(bigint[]), delete_field(bigint); "
    "CREATE FUNCTION delete_field(target bigint) RETURNS TABLE(book_kind integer, deleted_id bigint, entry_id bigint) "
    "LANGUAGE sql AS $$ SELECT NULL::integer, NULL::bigint, NULL::bigint $$; "
    "DROP TABLE book_version; UPDATE store_version SET version = 7; ";

// What only a shared PostgreSQL store has: roles, row-level security, the
// server's own failures. (Behaviour shared with SQLite runs in the
// parameterised suites.)
class PostgresStoreTest : public ServerTest {
protected:
    // Every test of this fixture, and of the race suite built on it, runs on PostgreSQL only.
    Backend backend() const override { return Backend::Postgres; }

    // A raw SQL session of the test database, as a person's role would
    // open with its own SQL client.
    std::unique_ptr<Connection> rawSession(const std::string &role) const
    {
        // Logs in as the person's own role, not as the administrator, so grants and row-level
        // security apply as they would to that person's own client.
        return std::make_unique<Connection>(TestCluster::uri(database(), role));
    }

    // The administrator's view of the store. It runs the SQL and reads the first column of the
    // first row as an integer, so it also serves to look up single ids.
    std::int64_t adminCount(const std::string &sql) const
    {
        // A new connection per call, so each count sees whatever any session has committed by
        // then.
        Connection admin(TestCluster::uri(database()));
        return admin.exec(sql.c_str()).integer(0, 0);
    }

    // The SQLSTATE a statement fails with, or "" when it succeeds.
    static std::string refusal(Connection &connection, const char *sql)
    {
        // Only PgError is turned into its SQLSTATE; any other exception still propagates and fails
        // the test.
        try {
            connection.exec(sql);
        } catch (const PgError &error) {
            return error.sqlState();
        }
        // An empty string stands for success, which is why tests expect "" where a statement must
        // go through.
        return "";
    }
};

TEST_F(PostgresStoreTest, ARoleSeesAndChangesOnlyItsOwnBooksAndReadsTheSystemBook)
{
    {
        // Alice makes a book of her own with a private entry and field, and a definition on the
        // third book of her list. Bob adds an entry to his personal book, so each has rows to hide
        // from the other.
        Variant books = login("alice").get("AddressBooks");
        Variant entry = books.call("Add", {"Alice's"}).get("AddressBookEntries").call("Add", {"Secret"});
        entry.get("Fields").call("Add", {"Phone", 1, "alice-private"});
        books.call("Item", {3}).get("FieldDefinitions").call("Add", {"Phone", 1});
        personalBook(login("bob")).get("AddressBookEntries").call("Add", {"Bob's own"});
    }
    // The doubled quote escapes the apostrophe inside the SQL literal.
    const std::int64_t aliceBook = adminCount("SELECT id FROM addresspelgar.book WHERE name = 'Alice''s'");
    const std::int64_t aliceAccount = adminCount("SELECT id FROM addresspelgar.account WHERE user_id = 'alice'");
    ASSERT_GT(aliceBook, 0);

    auto bob = rawSession("bob");
    // Unqualified table and function names below resolve in the store's schema only after this.
    bob->script("SET search_path = addresspelgar");
    // Reads: the system book and bob's own rows; none of alice's.
    EXPECT_EQ(bob->exec("SELECT count(*) FROM book WHERE account_id IS NOT NULL AND "
                        "account_id <> (SELECT id FROM account WHERE user_id = 'bob')")
                  .integer(0, 0),
              0);
    // Bob sees exactly two books: the system book and his personal book.
    EXPECT_EQ(bob->exec("SELECT count(*) FROM book").integer(0, 0), 2); // the system book and bob's personal one
    EXPECT_EQ(bob->exec("SELECT count(*) FROM entry WHERE display_name = 'Secret'").integer(0, 0), 0);
    EXPECT_EQ(bob->exec("SELECT count(*) FROM field WHERE value = 'alice-private'").integer(0, 0), 0);
    EXPECT_EQ(bob->exec("SELECT count(*) FROM definition WHERE owner_id IS NOT NULL").integer(0, 0), 0);
    // The two entries without an owner are the system book's, which every role may read.
    EXPECT_EQ(bob->exec("SELECT count(*) FROM entry WHERE owner_id IS NULL").integer(0, 0), 2); // the directory
    EXPECT_EQ(bob->exec("SELECT count(*) FROM account").integer(0, 0), 1);
    // 42501 is PostgreSQL's insufficient_privilege. Bob may not read the person table at all.
    EXPECT_EQ(refusal(*bob, "SELECT * FROM person"), "42501");

    // Changes to alice's rows reach nothing or are refused; deletes go
    // through the store's functions only, which reach nothing of hers.
    EXPECT_EQ(refusal(*bob, "UPDATE field SET value = 'bob was here'"), "");
    // Deleting rows directly is refused outright; deletes have to go through the store's
    // functions.
    EXPECT_EQ(refusal(*bob, "DELETE FROM entry WHERE display_name = 'Secret'"), "42501");
    EXPECT_EQ(refusal(*bob, ("DELETE FROM book WHERE id = " + std::to_string(aliceBook)).c_str()), "42501");
    // delete_book on alice's book returns no rows, so nothing of hers is deleted.
    EXPECT_EQ(bob->exec(("SELECT count(*) FROM delete_book(" + std::to_string(aliceBook) + ")").c_str()).integer(0, 0),
              0);
    const std::string intoAlices = "INSERT INTO entry(book_id, owner_id, display_name) VALUES (" +
                                   std::to_string(aliceBook) + ", " + std::to_string(aliceAccount) + ", 'x')";
    EXPECT_EQ(refusal(*bob, intoAlices.c_str()), "42501"); // another's account: the policy refuses
    const std::string asBob = "INSERT INTO entry(book_id, owner_id, display_name) VALUES (" +
                              std::to_string(aliceBook) + ", (SELECT id FROM account), 'x')";
    // With his own account the policy lets the row through, and the foreign key refuses it
    // instead.
    EXPECT_EQ(refusal(*bob, asBob.c_str()), "23503"); // own account, alice's book: the keys refuse
    EXPECT_EQ(refusal(*bob, "INSERT INTO book(account_id, kind, name) VALUES (NULL, 2, 'x')"), "42501");
    // 23514 is a check violation: a person cannot make a system book of their own.
    EXPECT_EQ(refusal(*bob, "INSERT INTO book(account_id, kind, name) VALUES ((SELECT id FROM account), 2, 'x')"),
              "23514"); // a system book of its own
    EXPECT_EQ(refusal(*bob, "UPDATE book SET name = 'x'"), "42501"); // no right to rename at all
    // Accounts are made by the server, not by a person's session.
    EXPECT_EQ(refusal(*bob, "SELECT * FROM create_account('carol')"), "42501");
    EXPECT_EQ(refusal(*bob, "UPDATE store_version SET version = 9"), "42501");

    // The system book's rows stay as they are, alice's too.
    EXPECT_EQ(refusal(*bob, "DELETE FROM field WHERE owner_id IS NULL"), "42501");
    // delete_field is called once for every field bob can see. A row with a deleted_id would mean
    // a deletion went through, and there must be none.
    EXPECT_EQ(bob->exec("SELECT count(*) FROM field f, delete_field(f.id) d WHERE d.deleted_id IS NOT NULL")
                  .integer(0, 0),
              0);
    // Checked as the administrator, the system book's eight fields are all still there.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE owner_id IS NULL"), 8);
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE value = 'alice-private'"), 1);
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry WHERE display_name = 'Secret'"), 1);
    // Alice's own session still finds her entry and its field unchanged.
    Variant alices = login("alice").get("AddressBooks").call("Item", {3}).get("AddressBookEntries");
    ASSERT_EQ(alices.get("Count").int32(), 1);
    EXPECT_EQ(alices.call("Item", {1}).get("Fields").call("Item", {1}).get("Value").string(), "alice-private");
}

TEST_F(PostgresStoreTest, TheAccountIsTheRolesWhateverIdentityTheClientSends)
{
    // Bob is set up as a person so his role exists. Alice is never set up here.
    TestStores::addPerson(database(), user("bob"));
    // Bob's role, with alice's identity in the request.
    Variant s = Variant::adopt(objects::Session::create(
        objects::SessionOptions{store::StoreOptions{TestCluster::uri(database(), "bob"), false, {}, {}}, user("alice")}));
    s.invoke("Login", {Variant::omitted()});
    Variant account = s.get("RootAccount");
    // The account follows the role the connection logs in with, not the identity the session was
    // created with.
    EXPECT_EQ(account.get("UserID").string(), "bob");
    EXPECT_EQ(account.get("Name").string(), "Name of bob");
    EXPECT_EQ(account.get("EMail").string(), "bob@example.org");
    // Logging in with alice's identity made no account for her.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.account WHERE user_id = 'alice'"), 0);
}

TEST_F(PostgresStoreTest, BadConnectionsAndStoresFailWithAClearDescriptionOnOneLineOfStandardError)
{
    // A database with no store in it, for the last case.
    const std::string bare = TestCluster::createDatabase(); // no store in it
    // Other tests change the cluster's roles meanwhile.
    TestCluster::retried([&] {
        TestCluster::adminExec(database(),
                               "CREATE ROLE eve LOGIN PASSWORD '" + std::string(TestCluster::Password) + "'");
    });
    TestCluster::retried([&] {
        // mallory belongs to the store's user group but was never set up as a person.
        TestCluster::adminExec(database(), "CREATE ROLE mallory LOGIN IN ROLE addresspelgar_user PASSWORD '" +
                                               std::string(TestCluster::Password) + "'");
    });
    TestStores::addPerson(database(), user("alice"));
    // The administrator's password, read so the log can be checked never to show it.
    const std::string adminPassword = std::getenv("ADDRESSPELGAR_TEST_PGPASSWORD");
    struct Case {
        const char *label;
        std::string uri;
        const char *description;
        const char *shownStore; // how the line of standard error names the store
    };
    const std::string here = "/" + database() + "?host=";
    // Each case pairs a URI with the cause its failure must name and with how the log shows the
    // store. The shown store leaves out the password, and in the first case also the
    // connect_timeout parameter.
    const Case cases[] = {
        {"unreachable server", "postgresql://alice@/x?host=/nonexistent-folder&connect_timeout=2", "cannot connect",
         "postgresql://alice@/x?host=/nonexistent-folder"},
        {"refused connection", "postgresql://alice:" + std::string(TestCluster::Password) + "@127.0.0.1:1/x",
         "Connection refused", "postgresql://alice@127.0.0.1:1/x"},
        {"wrong password", TestCluster::uri(database(), "alice", "not-the-password"), "password authentication failed",
         "postgresql://alice@"},
        {"unknown database", TestCluster::uri("no_such_database", "alice"), "does not exist",
         "postgresql://alice@/no_such_database?host="},
        {"role without rights", TestCluster::uri(database(), "eve"), "access to the store was denied",
         "postgresql://eve@"},
        {"role not set up", TestCluster::uri(database(), "mallory"), "is not set up for the address book store",
         "postgresql://mallory@"},
        {"the administrator's own role", TestCluster::uri(database()),
         "administers the address book store and is not one of its people", "postgresql://addresspelgar_admin@"},
        {"database without the store", TestCluster::uri(bare, "alice"), "holds no address book store",
         "postgresql://alice@"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // As the program makes it: the URI as given (the administrator's too).
        Variant s = Variant::adopt(
            objects::Session::create(objects::SessionOptions{store::StoreOptions{c.uri, false, {}, {}}, user("alice")}));
        ::testing::internal::CaptureStderr();
        // failure() returns the text of what the call threw. Standard error is captured around it
        // so the logged line can be checked as well.
        const std::string text = failure([&] { s.invoke("Login", {Variant::omitted()}); });
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(text, HasSubstr("address book store"));
        EXPECT_THAT(text, HasSubstr(c.description));
        EXPECT_THAT(text, ::testing::Not(HasSubstr(TestCluster::Password)));
        // A failed login leaves the session logged out, so later calls fail too.
        EXPECT_THAT(failure([&] { s.get("RootAccount"); }), HasSubstr("Not logged in"));
        // The program shows only "Unable to login!": the cause is on one
        // line of the server's standard error, with the store and without
        // any password.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        // The line starts with the fixed prefix and the store as shown, then names the cause.
        EXPECT_THAT(logged, ::testing::StartsWith("ValdrinOrvastaSession: cannot log in to the address book store " +
                                                  std::string(c.shownStore)));
        EXPECT_THAT(logged, HasSubstr(c.description));
        EXPECT_THAT(logged, ::testing::Not(HasSubstr(TestCluster::Password)));
        // Neither the test password nor the administrator's may leak into the log.
        EXPECT_THAT(logged, ::testing::Not(HasSubstr(adminPassword)));
    }
    // No refused login made an account or an entry of the system address
    // book: alice's, made as she was set up, are the only ones.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.account WHERE user_id <> 'alice'"), 0);
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry"), 1);
    // The bare database and both roles go, so later tests find the cluster as before. Roles are
    // cluster-wide, so dropping them through database() is enough.
    TestCluster::dropDatabase(bare);
    TestCluster::retried([&] { TestCluster::adminExec(database(), "DROP ROLE eve; DROP ROLE mallory"); });
}

TEST_F(PostgresStoreTest, APasswordFileOthersMayReadIsNamedAsTheCauseOfTheFailedLogin)
{
    TestStores::addPerson(database(), user("alice"));
    // The password file is written in the test's own folder.
    const std::filesystem::path passfile = folder() / "pgpass";
    // The line matches any host, port and database for alice, in libpq's password file format.
    std::ofstream(passfile) << "*:*:*:alice:" << TestCluster::Password << "\n";
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
    // The password comes from the file alone.
    const store::StoreOptions withoutPassword{TestCluster::uri(database(), "alice", ""), false, {}, {}};

    // libpq ignores a password file that group or others may read, so with mode 0644 the login has
    // no password at all.
    std::filesystem::permissions(passfile, std::filesystem::perms(0644));
    Variant s = session(withoutPassword, "alice");
    ::testing::internal::CaptureStderr();
    const std::string text = failure([&] { s.invoke("Login", {Variant::omitted()}); });
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The failure names the file and its mode instead of only saying that no password was
    // supplied.
    EXPECT_THAT(text, HasSubstr("no password supplied (the password file " + passfile.string() +
                                " was not read: its mode is 0644"));
    // The logged line tells how to fix the mode.
    EXPECT_THAT(logged, HasSubstr("chmod 0600 " + passfile.string()));
    EXPECT_THAT(logged, ::testing::Not(HasSubstr(TestCluster::Password)));

    // With mode 0600 libpq reads the file, and the same options now log in.
    std::filesystem::permissions(passfile, std::filesystem::perms(0600));
    EXPECT_EQ(login(withoutPassword, "alice").get("UserID").string(), "alice");
    ::unsetenv("PGPASSFILE");
}

TEST_F(PostgresStoreTest, MigrationRunsOnceAndANewerStoreIsRefused)
{
    Connection admin(TestCluster::uri(database()));
    // migrate returns the version it found. On a current store it changes nothing and returns
    // Version.
    EXPECT_EQ(backend::PostgresSchema::migrate(admin), backend::PostgresSchema::Version); // nothing to do
    EXPECT_EQ(backend::PostgresSchema::version(admin), backend::PostgresSchema::Version);
    // A person still logs in after the migration that did nothing.
    login("alice");

    const std::string newer = std::to_string(backend::PostgresSchema::Version + 1);
    // Marks the store as one a newer server has already upgraded.
    admin.script(("UPDATE addresspelgar.store_version SET version = " + newer).c_str());
    try {
        backend::PostgresSchema::migrate(admin);
        ADD_FAILURE() << "a newer store was migrated";
    } catch (const store::StoreError &error) {
        EXPECT_THAT(error.what(), HasSubstr("store version " + newer));
    }
    // The refused migration leaves the newer version in place.
    EXPECT_EQ(backend::PostgresSchema::version(admin), backend::PostgresSchema::Version + 1);
    // Logging in fails as well, naming both the store's version and the one this server reads.
    EXPECT_THAT(failure([&] { login("alice"); }),
                HasSubstr("store version " + newer + "; this server reads version " +
                          std::to_string(backend::PostgresSchema::Version)));
}

TEST_F(PostgresStoreTest, APersonCanNeitherLockATableNorHoldATransactionOpen)
{
    // Logging in sets bob up, so his role and rows exist before his raw session.
    login("bob"); // sets bob up
    auto bob = rawSession("bob");
    // Every table of the store, person and book_version included, is tried in both lock modes.
    for (const char *table :
         {"account", "book", "entry", "field", "definition", "store_version", "person", "book_version"}) {
        for (const char *mode : {"ACCESS EXCLUSIVE", "SHARE"}) {
            SCOPED_TRACE(std::string(table) + " in " + mode);
            // LOCK TABLE works only inside a transaction block. The BEGIN makes sure the refusal
            // checked is the one for rights.
            bob->script("BEGIN");
            EXPECT_EQ(refusal(*bob, ("LOCK TABLE addresspelgar." + std::string(table) + " IN " + mode + " MODE").c_str()),
                      "42501");
            // Ends the failed transaction before the next try.
            bob->script("ROLLBACK");
        }
    }

    // A transaction left open, whatever it holds, ends on its own.
    bob->script("BEGIN; SELECT count(*) FROM addresspelgar.book");
    // Other sessions keep working while bob's transaction sits idle.
    login("alice"); // others go on meanwhile
    // The wait must outlast what the store allows an idle transaction. The test expects bob's
    // session to have been ended by then.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    try {
        bob->exec("SELECT 1");
        ADD_FAILURE() << "a transaction stayed open";
    } catch (const PgError &error) {
        // The failure is a lost connection, not a refused statement.
        EXPECT_TRUE(error.connectionLost()) << error.what();
    }
}

TEST_F(PostgresStoreTest, APersonCannotChooseOrDrawIds)
{
    Variant aliceEntries = personalBook(login("alice")).get("AddressBookEntries");
    aliceEntries.call("Add", {"First"});
    login("bob");
    // Bob's personal book, the book joined to his account.
    const std::string bobBook = std::to_string(adminCount(
        "SELECT b.id FROM addresspelgar.book b JOIN addresspelgar.account a ON a.id = b.account_id "
        "WHERE a.user_id = 'bob'"));
    // One past every entry id so far, so only the rule on ids can refuse the insert, not a clash.
    const std::string next = std::to_string(adminCount("SELECT max(id) + 1 FROM addresspelgar.entry"));
    auto bob = rawSession("bob");
    bob->script("SET search_path = addresspelgar");
    // Bob's newest own entry, for the field insert.
    const std::string ownEntry = "(SELECT max(id) FROM entry WHERE owner_id = (SELECT id FROM account))";
    // The rest of an entry's values: bob's book, his account and a name.
    const std::string values = ", " + bobBook + ", (SELECT id FROM account), 'taken')";
    // Refused for want of a right (42501), or because an id is always the
    // database's (428C9).
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"SELECT nextval('entry_id_seq')", "42501"},
        {"SELECT setval('book_id_seq', 1000000)", "42501"},
        {"INSERT INTO entry(id, book_id, owner_id, display_name) VALUES (" + next + values, "428C9"},
        {"INSERT INTO entry(id, book_id, owner_id, display_name) OVERRIDING SYSTEM VALUE VALUES (" + next + values,
         "42501"},
        {"INSERT INTO book(id, account_id, kind, name) VALUES (" + next + ", (SELECT id FROM account), 1, 'x')",
         "428C9"},
        {"INSERT INTO field(id, entry_id, owner_id, name, type, value) OVERRIDING SYSTEM VALUE VALUES (" + next +
             ", " + ownEntry + ", (SELECT id FROM account), 'n', 1, 'v')",
         "42501"},
        {"INSERT INTO definition(id, book_id, owner_id, name, type) OVERRIDING SYSTEM VALUE VALUES (" + next +
             ", " + bobBook + ", (SELECT id FROM account), 'n', 1)",
         "42501"},
    };
    // Each statement is tried alone, with the SQLSTATE it must fail with.
    for (const auto &[sql, state] : refused) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(refusal(*bob, sql.c_str()), state);
    }
    // Rows of his own, ids left to the database, are his to add.
    EXPECT_EQ(refusal(*bob, ("INSERT INTO entry(book_id, owner_id, display_name) VALUES (" + bobBook +
                             ", (SELECT id FROM account), 'mine')")
                                .c_str()),
              "");

    // Alice's next entry still gets an id and shows after the first, however bob tried to draw or
    // set ids.
    aliceEntries.call("Add", {"Second"});
    ASSERT_EQ(aliceEntries.get("Count").int32(), 2);
    EXPECT_EQ(aliceEntries.call("Item", {2}).get("DisplayName").string(), "Second");
}

// What other programs of the person add to a book while it is deleted: each
// statement adds one row or, once the book or the entry is gone, none.
struct BusyAdder {
    const char *label;
    // Takes the book's id as $1 and returns one row for each row added.
    const char *add;     // $1: the book
    // The fields adder needs entries to pick from, so its case starts with 20.
    int entriesBefore;   // the book's entries to begin with
};

// Entries are inserted only while the book row still exists. Fields go to one entry of the book,
// picked at random, while the book still has one.
const BusyAdder BusyAdders[] = {
    {"entries", "INSERT INTO addresspelgar.entry(book_id, owner_id, display_name) "
                "SELECT id, account_id, 'x' FROM addresspelgar.book WHERE id = $1 RETURNING id", 0},
    // Each field moves the version of the book its entry is in.
    {"fields_to_its_entries",
     "INSERT INTO addresspelgar.field(entry_id, owner_id, name, type, value) "
     "SELECT id, owner_id, 'f', 1, 'v' FROM addresspelgar.entry WHERE book_id = $1 ORDER BY random() LIMIT 1 "
     "RETURNING id",
     20},
};

class BookDeleteRaceTest : public PostgresStoreTest, public ::testing::WithParamInterface<BusyAdder> {};

TEST_P(BookDeleteRaceTest, DeletingABookWinsOverProgramsStillAddingToIt)
{
    const BusyAdder &adder = GetParam();
    Variant books = login("alice").get("AddressBooks");
    books.call("Add", {"Busy"});
    const std::int64_t bookId = adminCount("SELECT id FROM addresspelgar.book WHERE name = 'Busy'");
    // Pre-fills entriesBefore entries in one statement as the administrator. For the entries adder
    // this adds none.
    TestCluster::adminExec(database(), "INSERT INTO addresspelgar.entry(book_id, owner_id, display_name) "
                                       "SELECT b.id, b.account_id, 'y' FROM addresspelgar.book b, generate_series(1, " +
                                           std::to_string(adder.entriesBefore) + ") WHERE b.id = " +
                                           std::to_string(bookId));
    // stop ends the adders. added and unexpected are updated from both threads, hence atomics.
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> adders;
    // Two adders, each on its own connection as alice, race the delete.
    for (int i = 0; i < 2; ++i) {
        adders.emplace_back([&] {
            // Other programs of alice's, adding as fast as they can; once
            // the book is gone their adds reach nothing.
            Connection alice(TestCluster::uri(database(), "alice"));
            while (!stop.load()) {
                try {
                    // A returned row means an add went through. Once the book is gone the
                    // statement selects nothing and adds none.
                    added += alice.exec(adder.add, postgres::Params().int64(bookId)).rows();
                } catch (const PgError &error) {
                    // An add that waited for the delete fails cleanly: its
                    // book or entry is gone (23503). Anything else (a
                    // deadlock above all) is a fault.
                    if (error.sqlState() != "23503") {
                        // Any other failure is printed for diagnosis and counted, so the test
                        // fails after the join.
                        std::fprintf(stderr, "%s\n", error.what());
                        ++unexpected;
                    }
                }
            }
        });
    }
    // The delete starts only after 100 adds, so it runs while adds keep coming.
    while (added.load() < 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The third book in alice's list is Busy. failure() returns "(no failure)" when nothing is
    // thrown.
    const std::string deleted = failure([&] { books.call("Item", {3}).call("Delete", {}); });
    stop.store(true);
    // Both threads are joined before their counters are read.
    for (std::thread &thread : adders)
        thread.join();
    EXPECT_EQ(deleted, "(no failure)");
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.book WHERE name = 'Busy'"), 0);
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry WHERE book_id = " + std::to_string(bookId)), 0);
    // Its version went with it.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.book_version WHERE book_id = " + std::to_string(bookId)),
              0);
}

// Each case's label names its test.
INSTANTIATE_TEST_SUITE_P(Postgres, BookDeleteRaceTest, ::testing::ValuesIn(BusyAdders),
                         [](const ::testing::TestParamInfo<BusyAdder> &info) { return std::string(info.param.label); });

TEST_F(PostgresStoreTest, TheServersRulesAreTheDatabasesToo)
{
    // Bob's second book gets a Phone definition, so adding PHONE below must clash with it.
    Variant books = login("bob").get("AddressBooks");
    books.call("Item", {2}).get("FieldDefinitions").call("Add", {"Phone", 1});
    const std::string bobBook = std::to_string(adminCount(
        "SELECT b.id FROM addresspelgar.book b JOIN addresspelgar.account a ON a.id = b.account_id "
        "WHERE a.user_id = 'bob'"));
    auto bob = rawSession("bob");
    bob->script("SET search_path = addresspelgar");
    // The prefix of a book insert, ending where the kind and name go.
    const std::string book = "INSERT INTO book(account_id, kind, name) VALUES ((SELECT id FROM account), ";
    // The prefix of a definition insert into bob's book, ending where the name and type go.
    const std::string definition =
        "INSERT INTO definition(book_id, owner_id, name, type) VALUES (" + bobBook + ", (SELECT id FROM account), ";
    // check_violation (23514) or unique_violation (23505).
    const std::vector<std::pair<std::string, std::string>> broken = {
        {book + "1, '')", "23514"},
        {book + "1, E' \\t\\n')", "23514"},
        {book + "3, 'A kind of its own')", "23514"},
        {book + "1, 'System Address Book')", "23505"},
        {definition + "'', 1)", "23514"},
        {definition + "' ', 1)", "23514"},
        {definition + "'PHONE', 1)", "23505"},
    };
    // Each statement is tried alone with its expected SQLSTATE.
    for (const auto &[sql, state] : broken) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(refusal(*bob, sql.c_str()), state);
    }
    // Names the server takes, the database takes too.
    EXPECT_EQ(refusal(*bob, (book + "1, ' x')").c_str()), "");
    // This name starts with Phone but goes on past it, so it is a name of its own, and the
    // database takes it.
    EXPECT_EQ(refusal(*bob, (definition + "'Phone\xc3\xa9', 1)").c_str()), "");

    Connection admin(TestCluster::uri(database()));
    // Even the administrator cannot add a second system book; the rule holds in the database
    // itself.
    EXPECT_EQ(refusal(admin, "INSERT INTO addresspelgar.book(account_id, kind, name) VALUES (NULL, 2, 'Second')"),
              "23505");
}

TEST_F(PostgresStoreTest, AnUpgradeNamesTheRowsThatBreakARuleAndChangesNothing)
{
    login("bob");
    Connection admin(TestCluster::uri(database()));
    // A store as version 4 left it, with rows it let through.
    const std::string previous = std::string(UndoVersion8Sql) +
                 "DROP TRIGGER own_book_name ON book; DROP INDEX one_system_book, definition_name; "
                 "ALTER TABLE book DROP CONSTRAINT book_kind_known, DROP CONSTRAINT book_name_not_blank; "
                 "ALTER TABLE definition DROP CONSTRAINT definition_name_not_blank; "
                 "ALTER TABLE person DROP COLUMN logged_in; "
                 "DROP FUNCTION end_command(), remove_book(bigint); DROP TABLE command_end; "
                 "UPDATE store_version SET version = 4"
                 "; INSERT INTO book(account_id, kind, name) SELECT id, 1, ' ' FROM account WHERE user_id = 'bob'; "
                 "INSERT INTO definition(book_id, owner_id, name, type) "
                 "SELECT b.id, b.account_id, n.name::bytea, 1 FROM book b, (VALUES ('Phone'), ('PHONE')) n(name) "
                 "WHERE b.name = 'Personal Address Book'";
    // Drops the later rules, sets the store to version 4, and then inserts a blank-named book and
    // two definitions that differ only in case.
    admin.script(previous.c_str());
    // The blank book's id, which the upgrade's message must name.
    const std::int64_t blankBook = adminCount("SELECT id FROM addresspelgar.book WHERE name = ' '");
    try {
        // The upgrade must refuse with a check violation that names the blank book and the
        // clashing definitions.
        backend::PostgresSchema::migrate(admin);
        ADD_FAILURE() << "a store with rows that break its rules was upgraded";
    } catch (const PgError &error) {
        EXPECT_EQ(error.sqlState(), "23514");
        EXPECT_THAT(error.what(), HasSubstr("book " + std::to_string(blankBook) + " has a blank name"));
        EXPECT_THAT(error.what(), HasSubstr("define the same name"));
    }
    // The refused upgrade left the store at version 4, with nothing of it applied.
    EXPECT_EQ(backend::PostgresSchema::version(admin), 4);

    // Once the offending rows are gone, the same upgrade goes through.
    admin.script("DELETE FROM addresspelgar.book WHERE name = ' '; "
                 "DELETE FROM addresspelgar.definition WHERE name = 'PHONE'");
    // migrate returns the version it started from.
    EXPECT_EQ(backend::PostgresSchema::migrate(admin), 4);
    EXPECT_EQ(backend::PostgresSchema::version(admin), backend::PostgresSchema::Version);
}

TEST_F(PostgresStoreTest, AnUpgradeGivesPeopleSetUpBeforeItTheirAccountsAndNotesWhoLoggedIn)
{
    // Bob logs in before the rollback, so he has an account and counts as logged in.
    login("bob");
    // Carol is set up but does not log in.
    TestStores::addPerson(database(), user("carol"));
    // A store as version 5 left it: carol set up, with no account until her
    // first login; bob logged in.
    TestCluster::adminExec(database(), std::string(UndoVersion8Sql) +
                                       "DELETE FROM account WHERE user_id = 'carol'; "
                                       "ALTER TABLE person DROP COLUMN logged_in; "
                                       "DROP FUNCTION end_command(), remove_book(bigint); DROP TABLE command_end; "
                                       "UPDATE store_version SET version = 5");
    // After the rollback only one entry refers to an account, bob's.
    ASSERT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry WHERE account_id IS NOT NULL"), 1);
    Connection admin(TestCluster::uri(database()));
    // From version 5 the upgrade gives people already set up their accounts.
    EXPECT_EQ(backend::PostgresSchema::migrate(admin), 5);

    // Carol now has her account too, so two entries refer to the two accounts.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry e JOIN addresspelgar.account a "
                         "ON a.id = e.account_id WHERE a.user_id IN ('bob', 'carol')"),
              2);
    // Each person is rendered as role, whether logged in, and how many books.
    std::vector<std::string> seen;
    for (const backend::PostgresSchema::Person &person : backend::PostgresSchema::people(admin))
        seen.push_back(person.role + (person.loggedIn ? " logged in, " : " not yet, ") + std::to_string(person.books));
    // Bob logged in before. Carol has not yet, but she already has one book from the upgrade.
    EXPECT_THAT(seen, ::testing::ElementsAre("bob logged in, 1", "carol not yet, 1"));
    // Her first login is noted.
    EXPECT_EQ(login("carol").get("EMail").string(), "carol@example.org");
    // people lists bob first and carol second, so index 1 is carol.
    EXPECT_TRUE(backend::PostgresSchema::people(admin).at(1).loggedIn);
}

TEST_F(PostgresStoreTest, AnUpgradeGivesEveryBookAVersionThatMovesForOthersChanges)
{
    // Alice adds the book Kept with one entry, Ann.
    login("alice").get("AddressBooks").call("Add", {"Kept"}).get("AddressBookEntries").call("Add", {"Ann"});
    const std::int64_t kept = adminCount("SELECT id FROM addresspelgar.book WHERE name = 'Kept'");
    // A store as version 7 left it, with books.
    TestCluster::adminExec(database(), UndoVersion8Sql);
    Connection admin(TestCluster::uri(database()));
    // From version 7 the upgrade makes the book versions anew.
    EXPECT_EQ(backend::PostgresSchema::migrate(admin), 7);
    EXPECT_EQ(backend::PostgresSchema::version(admin), backend::PostgresSchema::Version);
    // The system book, alice's personal book and hers: each has its version.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.book b "
                         "JOIN addresspelgar.book_version v ON v.book_id = b.id AND v.version = 0"),
              3);

    // Each call opens and logs in a separate backend as alice, standing in for one program.
    const auto open = [&] {
        auto opened = backend::openBackend(store::StoreOptions{TestCluster::uri(database(), "alice"), false, {}, {}});
        opened->login(user("alice"));
        return opened;
    };
    auto mine = open();
    auto theirs = open();
    // A read without a version reads the whole book and hands back its version.
    const store::BookRead first = mine->readBook(kept, std::nullopt);
    ASSERT_TRUE(first.version.has_value());
    // Her own change keeps it (deleting a field answers the book it moved);
    // another program's moves it.
    const std::int64_t ann = first.entries->at(0).id();
    // Adds a field and deletes it through this same backend, passing the entry, so both changes
    // are its own.
    mine->deleteField(mine->addField(ann, "Phone", 1, "1").id, ann);
    // Null entries mean no new read was needed: only this backend changed the book since
    // first.version.
    EXPECT_EQ(mine->readBook(kept, first.version).entries, nullptr);
    // A change through another backend moves the version.
    theirs->addEntry(kept, "Ben");
    const store::BookRead changed = mine->readBook(kept, first.version);
    ASSERT_NE(changed.entries, nullptr);
    // Ann and Ben.
    EXPECT_EQ(changed.entries->size(), 2u);
}

// A book's read takes each field's pack, which the server keeps: made for
// the fields already there by the upgrade, and anew by any program's change.
TEST_F(PostgresStoreTest, AnUpgradePacksTheFieldsThereAndTheServerKeepsEachPackWithItsField)
{
    login("alice").get("AddressBooks").call("Add", {"Packed"});
    const std::int64_t book = adminCount("SELECT id FROM addresspelgar.book WHERE name = 'Packed'");
    const auto open = [&] {
        auto opened = backend::openBackend(store::StoreOptions{TestCluster::uri(database(), "alice"), false, {}, {}});
        opened->login(user("alice"));
        return opened;
    };
    // Each call goes through a new backend, so each change comes from a separate program.
    const std::int64_t ann = open()->addEntry(book, "Ann").id;
    // The value holds a NUL byte. The explicit length of 3 keeps the byte after it.
    open()->addField(ann, "Phone", 1, std::string("5\0" "5", 3));
    open()->addField(ann, "EMail", 2, "ann@example.org");
    // Back to version 7, which drops the packed column, so the upgrade must pack these fields
    // again.
    TestCluster::adminExec(database(), UndoVersion8Sql);
    Connection admin(TestCluster::uri(database()));
    EXPECT_EQ(backend::PostgresSchema::migrate(admin), 7);

    // Reads the book through a new backend and renders each field of the first entry as
    // name/type=value; in their order.
    const auto fields = [&] {
        const store::BookRead read = open()->readBook(book, std::nullopt);
        const store::EntryView entry = read.entries->at(0);
        std::string shown;
        for (const store::EntrySnapshot::Field &field : entry.fields())
            shown += std::string(entry.snapshot->name(field)) + "/" + std::to_string(field.type) + "=" +
                     std::string(entry.snapshot->value(field)) + ";";
        return shown;
    };
    // Both values come back whole from the packs the upgrade made, NUL byte included.
    EXPECT_EQ(fields(), "Phone/1=" + std::string("5\0" "5", 3) + ";EMail/2=ann@example.org;");
    // A plain SQL session as alice, changing a field without the server.
    auto alice = rawSession("alice");
    alice->script("UPDATE addresspelgar.field SET value = 'ann@example.com' WHERE name = 'EMail'");
    // The direct change shows, so that field's pack was made anew when its value changed.
    EXPECT_EQ(fields(), "Phone/1=" + std::string("5\0" "5", 3) + ";EMail/2=ann@example.com;");
    // The pack column cannot be written by a person.
    EXPECT_NE(refusal(*alice, "UPDATE addresspelgar.field SET packed = ''"), ""); // the server's alone
}

TEST_F(PostgresStoreTest, APersonReadsOnlyTheVersionsOfBooksTheyMayReadAndChangesNone)
{
    personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Ann"});
    login("bob");
    // The id of the book joined to the given role's account.
    const auto bookOf = [&](const std::string &role) {
        return std::to_string(adminCount("SELECT b.id FROM addresspelgar.book b JOIN addresspelgar.account a "
                                         "ON a.id = b.account_id WHERE a.user_id = '" + role + "'"));
    };
    const std::string aliceBook = bookOf("alice");
    const std::string bobBook = bookOf("bob");
    const std::string systemBook = std::to_string(adminCount("SELECT id FROM addresspelgar.book WHERE kind = 2"));
    auto bob = rawSession("bob");
    bob->script("SET search_path = addresspelgar");
    // Direct reads, row locks, writes and bump_book_versions are all refused for book_version. A
    // version is reached only through book_version().
    for (const std::string &sql : {std::string("SELECT * FROM book_version"),
                                   std::string("SELECT 1 FROM book_version WHERE book_id = ") + aliceBook + " FOR UPDATE",
                                   std::string("UPDATE book_version SET version = 0"),
                                   std::string("INSERT INTO book_version VALUES (1000000, 0)"),
                                   std::string("DELETE FROM book_version"),
                                   "SELECT bump_book_versions(ARRAY[" + bobBook + "]::bigint[])"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(refusal(*bob, sql.c_str()), "42501");
    }
    // book_version() gives null for a book the caller cannot see or that does not exist, and this
    // lambda renders null as none.
    const auto version = [&](const std::string &book) {
        const postgres::Result result = bob->exec(("SELECT book_version(" + book + ")").c_str());
        return result.isNull(0, 0) ? std::string("none") : std::to_string(result.integer(0, 0));
    };
    // Bob's book has had no entry added, so its version is still 0.
    EXPECT_EQ(version(bobBook), "0");
    EXPECT_NE(version(systemBook), "none");
    // Alice's book is answered as if it did not exist at all.
    EXPECT_EQ(version(aliceBook), "none"); // as if it were gone
    EXPECT_EQ(version("1000000"), "none");
    // Alice's version moved for her entry, and for nothing bob did.
    EXPECT_EQ(adminCount("SELECT version FROM addresspelgar.book_version WHERE book_id = " + aliceBook), 1);
}

TEST_F(PostgresStoreTest, TheVersionsOfBooksGoWithTheBooks)
{
    // A person the tool removes, with a book of entries; a book its owner
    // deletes through the older delete function.
    const std::string removed = "version_frank";
    Variant franks = login(removed).get("AddressBooks").call("Add", {"Frank's"});
    franks.get("AddressBookEntries").call("Add", {"Ann"});
    login("alice").get("AddressBooks").call("Add", {"Alice's"});
    // Before any removal every book has exactly one version row.
    const std::int64_t before = adminCount("SELECT count(*) FROM addresspelgar.book_version");
    ASSERT_EQ(before, adminCount("SELECT count(*) FROM addresspelgar.book"));

    // Removing frank as the administrator takes his books with him.
    backend::removePerson(TestCluster::uri(database()), removed);
    auto alice = rawSession("alice");
    // Alice deletes her own book through delete_book in her own SQL session.
    alice->script("SET search_path = addresspelgar; SELECT * FROM delete_book((SELECT id FROM book WHERE name = 'Alice''s'))");
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.book"), before - 3); // frank's two, alice's one
    // No version row is left whose book is gone.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.book_version v "
                         "WHERE NOT EXISTS (SELECT 1 FROM addresspelgar.book b WHERE b.id = v.book_id)"),
              0);
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.book_version"), before - 3);
}

TEST_F(PostgresStoreTest, TheServerWaitsForALockOnlyBrieflyThenSaysTheStoreIsBusy)
{
    personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Before"});
    // Only the administrator can take such a lock; a person cannot (above).
    Connection admin(TestCluster::uri(database()));
    // The administrator holds an exclusive lock on book until the rollback.
    admin.script("BEGIN; LOCK TABLE addresspelgar.book IN ACCESS EXCLUSIVE MODE");
    // The login needs the book table. It waits only briefly, then reports the store as busy rather
    // than hanging.
    EXPECT_THAT(failure([&] { login("alice"); }), HasSubstr("the store is busy"));
    admin.script("ROLLBACK");
    // Once the lock is gone, the earlier entry is there again.
    Variant entries = personalBook(login("alice")).get("AddressBookEntries");
    EXPECT_EQ(entries.get("Count").int32(), 1);
}

TEST_F(PostgresStoreTest, TheSchemeOfAStoreUriIsReadInAnyCase)
{
    login("alice"); // sets alice up
    std::string uri = TestCluster::uri(database(), "alice");
    // rfind at position 0 checks only the prefix.
    ASSERT_EQ(uri.rfind("postgresql://", 0), 0u);
    // Only the scheme changes case; the rest of the URI stays as it was.
    uri.replace(0, std::string("postgresql").size(), "PostgreSQL");
    EXPECT_EQ(login(store::StoreOptions{uri, false, {}, {}}, "alice").get("UserID").string(), "alice");
}

TEST_F(PostgresStoreTest, SettingUpAPersonAgainSaysSoAndChangesNothing)
{
    const std::string uri = TestCluster::uri(database());
    const store::UserIdentity carol = user("carol");
    const backend::PersonSetUp first = backend::addPerson(uri, carol, std::string(TestCluster::Password));
    // The first setup makes the person.
    EXPECT_TRUE(first.person);
    // As set up: nothing new. With another name or e-mail: refused, naming
    // the command that changes them.
    const backend::PersonSetUp again = backend::addPerson(uri, carol, std::string("another password"));
    EXPECT_FALSE(again.person);
    EXPECT_FALSE(again.role);
    // Tried once with another name and once with another e-mail.
    for (const auto &[name, email] : {std::pair<std::string, std::string>{"Someone Else", carol.email},
                                      std::pair<std::string, std::string>{carol.name, "else@example.org"}}) {
        store::UserIdentity other = carol;
        other.name = name;
        other.email = email;
        try {
            backend::addPerson(uri, other, std::string("another password"));
            ADD_FAILURE() << "set up again as " << name << " <" << email << ">";
        } catch (const store::StoreError &error) {
            // The refusal names the command that changes a person.
            EXPECT_THAT(error.what(), HasSubstr("addresspelgar-store --set-person carol"));
        }
    }
    // The first name, e-mail and password stand.
    Variant account = login("carol");
    // The name and e-mail are still those of the first setup.
    EXPECT_EQ(account.get("Name").string(), "Name of carol");
    EXPECT_EQ(account.get("EMail").string(), "carol@example.org");
}

TEST_F(PostgresStoreTest, ARoleNameLongerThanPostgresTakesIsRefused)
{
    Connection admin(TestCluster::uri(database()));
    // One byte past MaxRoleNameBytes. The expected message below implies that limit is 63.
    const std::string tooLong(backend::PostgresSchema::MaxRoleNameBytes + 1, 'r');
    try {
        backend::PostgresSchema::addPerson(admin, user(tooLong), std::string(TestCluster::Password));
        ADD_FAILURE() << "a role name of " << tooLong.size() << " bytes was set up";
    } catch (const store::StoreError &error) {
        EXPECT_THAT(error.what(), HasSubstr("the role name is 64 bytes long; PostgreSQL takes at most 63"));
    }
    // Not cut short into another role either.
    EXPECT_EQ(adminCount("SELECT count(*) FROM pg_roles WHERE rolname LIKE 'rrrr%'"), 0);
    // No shortened role and no person row was made.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.person WHERE role LIKE 'rrrr%'"), 0);
}

TEST_F(PostgresStoreTest, AMigrationThatFailsHalfWayLeavesNothing)
{
    // An owner that may create tables but not roles: the migration fails
    // after its tables, at the group role.
    const std::string bare = TestCluster::createDatabase();
    // The role may create schemas in the new database but may not create roles.
    TestCluster::adminExec(bare, "CREATE ROLE owner_without_createrole LOGIN PASSWORD '" +
                                     std::string(TestCluster::Password) + "'; GRANT CREATE ON DATABASE " + bare +
                                     " TO owner_without_createrole");
    {
        Connection owner(TestCluster::uri(bare, "owner_without_createrole"));
        try {
            backend::PostgresSchema::migrate(owner);
            ADD_FAILURE() << "the migration went through";
        } catch (const PgError &error) {
            // The migration stops at the group role, which needs a right the owner lacks.
            EXPECT_EQ(error.sqlState(), "42501");
        }
    }
    Connection admin(TestCluster::uri(bare));
    // The schema is absent, so the tables made before the failure were undone with it.
    EXPECT_EQ(admin.exec("SELECT count(*) FROM pg_namespace WHERE nspname = 'addresspelgar'").integer(0, 0), 0);
    // version() reads 0 from a database that holds no store.
    EXPECT_EQ(backend::PostgresSchema::version(admin), 0);
    TestCluster::dropDatabase(bare);
    // Roles are cluster-wide, so the role is dropped through the fixture's database.
    TestCluster::adminExec(database(), "DROP ROLE owner_without_createrole");
}

TEST_F(PostgresStoreTest, ALostConnectionFailsTheCallClearlyAndTheNextCallConnectsAgain)
{
    Variant entries = personalBook(login("alice")).get("AddressBookEntries");
    entries.call("Add", {"Before"});
    // Ends alice's server sessions from outside.
    TestCluster::adminExec(database(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                       "WHERE usename = 'alice' AND datname = current_database()");
    // The next call finds the connection gone and fails.
    const std::string lost = failure([&] { entries.call("Add", {"Lost"}); });
    EXPECT_THAT(lost, HasSubstr("the connection to the database server was lost"));
    EXPECT_THAT(lost, HasSubstr("the next call connects again"));
    // The call after that connects again on its own and succeeds.
    entries.call("Add", {"After"});
    // A new session sees Before and After; Lost was never stored.
    Variant fresh = personalBook(login("alice")).get("AddressBookEntries");
    ASSERT_EQ(fresh.get("Count").int32(), 2);
    EXPECT_EQ(fresh.call("Item", {1}).get("DisplayName").string(), "Before");
    EXPECT_EQ(fresh.call("Item", {2}).get("DisplayName").string(), "After");
}

TEST_F(PostgresStoreTest, ACommandWaitsForTheDiskOnceAtItsEndAndSaysWhenItCannotPromiseIt)
{
    Variant alice = session("alice"); // listens for commands while it lives
    alice.invoke("Login", {automation::Variant::omitted()});
    Variant entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    // Sums the commands noted as ended for alice in command_end.
    const auto ends = [&] {
        return adminCount("SELECT coalesce(sum(commands), 0)::bigint FROM addresspelgar.command_end WHERE role = 'alice'");
    };
    {
        // A command that only reads.
        automation::CommandScope reading;
        EXPECT_EQ(entries.get("Count").int32(), 0);
        reading.finish();
    }
    EXPECT_EQ(ends(), 0); // nothing changed, nothing to wait for
    {
        // Three adds in one command.
        automation::CommandScope adding;
        for (const char *name : {"One", "Two", "Three"})
            entries.call("Add", {name});
        adding.finish();
    }
    // Three changes, one end: the wait comes once for each command that changed something.
    EXPECT_EQ(ends(), 1);

    // The server's session ends inside a command: what the command committed
    // before may not have reached the disk, and its end says so.
    {
        automation::CommandScope cut;
        entries.call("Add", {"Before"});
        // The session is ended after Before was committed but before the command finishes.
        TestCluster::adminExec(database(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                           "WHERE usename = 'alice' AND datname = current_database()");
        EXPECT_THAT(failure([&] { entries.call("Add", {"Lost"}); }),
                    HasSubstr("the connection to the database server was lost"));
        // The next add runs on a new session inside the same command.
        entries.call("Add", {"After"});
        // finish() reports that what was committed before the loss may not have reached the disk.
        const std::string end = failure([&] { cut.finish(); });
        EXPECT_THAT(end, HasSubstr("may be lost if the computer stops"));
        EXPECT_THAT(end, HasSubstr("lost while the command ran"));
    }
    EXPECT_EQ(ends(), 2); // what the new session committed is waited for all the same
    {
        automation::CommandScope next;
        entries.call("Add", {"Next"});
        next.finish();
    }
    // Each command that changed something adds one end.
    EXPECT_EQ(ends(), 3);
    // One, Two, Three, Before, After and Next make six; Lost was never stored.
    EXPECT_EQ(personalBook(login("alice")).get("AddressBookEntries").get("Count").int32(), 6);
}

// Failures the server may answer an entry's insert with, injected by a
// trigger: the first `failures` tries fail with `state`.
struct InjectedFailure {
    const char *label;
    const char *state;
    // How many tries in a row the trigger fails before it lets the insert through.
    int failures;
    const char *description; // nullptr: the change succeeds
    // The tries the sequence counts, retries included.
    int tries;               // how often the insert was tried
};

// Three serialisation failures and then success take four tries, and one deadlock takes two. A
// store that stays busy is given up after twelve. States the server does not ask to run again are
// tried once.
const InjectedFailure InjectedFailures[] = {
    {"serialisation failures are run again", "40001", 3, nullptr, 4},
    {"a deadlock is run again", "40P01", 1, nullptr, 2},
    {"a store that stays busy fails in the end", "40001", 1000, "stayed busy with other programs' changes", 12},
    {"a full disk is not run again", "53100", 1, "the store is full", 1},
    {"a broken rule is not run again", "23505", 1, "breaks a rule of the store", 1},
};

TEST_F(PostgresStoreTest, AbortedChangesAreRunAgainOnlyWhenTheServerSaysSo)
{
    // The trigger fails an entry insert while the try number is at most `failures`. It runs with
    // its owner's rights, so alice's inserts can read the injection table and the sequence.
    TestCluster::adminExec(database(), R"sql(
        CREATE SEQUENCE addresspelgar.tries;
        CREATE TABLE addresspelgar.injection(failures integer, state text);
        INSERT INTO addresspelgar.injection VALUES (0, '');
        CREATE FUNCTION addresspelgar.inject() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$
        DECLARE
          try bigint := nextval('addresspelgar.tries'); -- not undone by the rollback
          f addresspelgar.injection%ROWTYPE;
        BEGIN
          SELECT * INTO f FROM addresspelgar.injection;
          IF try <= f.failures THEN
            RAISE EXCEPTION 'injected failure' USING ERRCODE = f.state;
          END IF;
          RETURN NEW;
        END $$;
        CREATE TRIGGER inject BEFORE INSERT ON addresspelgar.entry FOR EACH ROW EXECUTE FUNCTION addresspelgar.inject();
    )sql");
    Variant entries = personalBook(login("alice")).get("AddressBookEntries");
    // The entries expected so far. It grows only for the cases that succeed.
    std::int32_t expected = 0;
    for (const InjectedFailure &c : InjectedFailures) {
        SCOPED_TRACE(c.label);
        // setval with is_called false makes the next nextval return 1, so each case counts its
        // tries from one.
        TestCluster::adminExec(database(), "SELECT setval('addresspelgar.tries', 1, false); "
                                           "UPDATE addresspelgar.injection SET failures = " +
                                               std::to_string(c.failures) + ", state = '" + c.state + "'");
        const std::string text = failure([&] { entries.call("Add", {c.label}); });
        if (c.description) {
            EXPECT_THAT(text, HasSubstr(c.description));
        } else {
            EXPECT_EQ(text, "(no failure)");
            ++expected;
        }
        // last_value is the number of the last try, so it equals the tries made.
        EXPECT_EQ(adminCount("SELECT last_value FROM addresspelgar.tries"), c.tries);
        // A success adds its entry once, and a failure adds none, however many tries ran.
        EXPECT_EQ(entries.get("Count").int32(), expected); // once, or not at all
    }
}

TEST_F(PostgresStoreTest, FetchingABooksEntriesCostsOneRoundTripWhateverItsSize)
{
    Variant book = personalBook(login("alice"));
    // The same book grows from 3 to 60 entries between the two cases.
    for (const int size : {3, 60}) {
        SCOPED_TRACE(size);
        Variant adding = book.get("AddressBookEntries");
        // Fills the book up to size with entries that each have one Phone field.
        while (adding.get("Count").int32() < size)
            adding.call("Add", {"Entry"}).get("Fields").call("Add", {"Phone", 1, "1"});
        // Counted after the filling, so only the fetch afresh and the walk over every field are
        // measured.
        const std::uint64_t before = Connection::roundTrips();
        Variant entries = book.get("AddressBookEntries");
        for (std::int32_t i = 1; i <= entries.get("Count").int32(); ++i) {
            Variant fields = entries.call("Item", {i}).get("Fields");
            EXPECT_EQ(fields.call("Item", {1}).get("Value").string(), "1");
        }
        // One round trip for the entries and all their fields, at either size.
        EXPECT_EQ(Connection::roundTrips() - before, 1u);
    }
}

TEST_F(PostgresStoreTest, FieldChangesInACommandCostRoundTripsThatDoNotGrowWithTheBook)
{
    Variant alice = session("alice"); // listens for commands while it lives
    alice.invoke("Login", {Variant::omitted()});
    Variant book = personalBook(alice.get("RootAccount"));
    std::vector<std::uint64_t> costs;
    // The cost for 3 entries, then for 40 in the same book.
    for (const std::int32_t size : {3, 40}) {
        SCOPED_TRACE(size);
        Variant adding = book.get("AddressBookEntries");
        while (adding.get("Count").int32() < size)
            adding.call("Add", {"Entry"}).get("Fields").call("Add", {"Phone", 1, "1"});
        Variant entries = book.get("AddressBookEntries");

        // Add Field's two passes, then Delete Field's pass.
        automation::CommandScope command;
        std::uint64_t before = Connection::roundTrips();
        // Adds a second field to each entry.
        for (std::int32_t i = 1; i <= size; ++i)
            entries.call("Item", {i}).get("Fields").call("Add", {"Test Field", 1, std::to_string(i)});
        // Reads each added field back inside the command, before any of it is committed.
        for (std::int32_t i = 1; i <= size; ++i) {
            Variant fields = entries.call("Item", {i}).get("Fields");
            ASSERT_EQ(fields.get("Count").int32(), 2);
            EXPECT_EQ(fields.call("Item", {2}).get("Value").string(), std::to_string(i));
        }
        // Then deletes the added field from each entry.
        for (std::int32_t i = 1; i <= size; ++i)
            entries.call("Item", {i}).get("Fields").call("Item", {2}).invoke("Delete");
        command.finish();
        // The cost counts the command's finish too.
        costs.push_back(Connection::roundTrips() - before);

        // After the command each entry has only its Phone field left.
        Variant fresh = book.get("AddressBookEntries");
        for (std::int32_t i = 1; i <= size; ++i)
            EXPECT_EQ(fresh.call("Item", {i}).get("Fields").get("Count").int32(), 1);
    }
    // The cost at 40 entries may exceed the cost at 3 by at most two round trips.
    EXPECT_LE(costs[1], costs[0] + 2) << costs[0] << " round trips for 3 entries, " << costs[1] << " for 40";
}

TEST_F(PostgresStoreTest, AFieldAddedInACommandCanBeChangedAndDeletedBeforeItsAnswerCame)
{
    Variant alice = session("alice");
    alice.invoke("Login", {Variant::omitted()});
    Variant entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    entries.call("Add", {"Ann"});
    {
        automation::CommandScope command;
        Variant fields = entries.call("Item", {1}).get("Fields");
        // Both adds go out inside the command, and their answers may not have come yet.
        Variant kept = fields.call("Add", {"Phone", 1, "1"});
        Variant dropped = fields.call("Add", {"Fax", 1, "2"});
        // The value change and the delete target fields whose adds may still be unanswered.
        kept.put("Value", Variant("100"));
        dropped.invoke("Delete");
        command.finish();
    }
    // A new session finds Phone with its changed value and no Fax.
    Variant fields = personalBook(login("alice")).get("AddressBookEntries").call("Item", {1}).get("Fields");
    ASSERT_EQ(fields.get("Count").int32(), 1);
    EXPECT_EQ(fields.call("Item", {1}).get("Name").string(), "Phone");
    EXPECT_EQ(fields.call("Item", {1}).get("Value").string(), "100");
}

TEST_F(PostgresStoreTest, AChangeSentInACommandThatFailsIsReportedAndTheOthersAreMade)
{
    Variant alice = session("alice");
    alice.invoke("Login", {Variant::omitted()});
    Variant entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    for (const char *name : {"Ann", "Ben", "Cy"})
        entries.call("Add", {name});
    // Fetched afresh, so this program shows all three entries.
    entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    // Ben's object is kept to show that it fails once he is gone.
    Variant ben = entries.call("Item", {2});
    // Another program deletes Ben while this one still shows him.
    personalBook(login("alice")).get("AddressBookEntries").call("Item", {2}).invoke("Delete");

    automation::CommandScope command;
    // Ben's add is sent last, after two that succeed.
    for (const std::int32_t i : {1, 3, 2}) // Ben's, the add that fails, is sent last
        entries.call("Item", {i}).get("Fields").call("Add", {"Test Field", 1, "x"});
    // The next call that needs the server reports it, and makes no change of
    // its own.
    const std::string reported =
        failure([&] { entries.call("Item", {1}).get("Fields").call("Item", {1}).put("Value", "changed"); });
    EXPECT_THAT(reported, HasSubstr("The entry no longer exists"));
    EXPECT_THAT(reported, HasSubstr("earlier in this command"));
    // Three field adds were asked for; Ann's and Cy's were made, and Ben's was not.
    EXPECT_THAT(reported, HasSubstr("This command asked for 3 changes of fields before this call, which made none: "
                                    "2 were made and 1 was not made"));
    // The failure was already reported, so finishing the command reports nothing.
    EXPECT_EQ(failure([&] { command.finish(); }), "(no failure)"); // reported once

    // What this program shows is the store's again.
    Variant shown = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    // Ann and Cy remain, each with the one field added in the command.
    ASSERT_EQ(shown.get("Count").int32(), 2);
    for (std::int32_t i = 1; i <= 2; ++i) {
        Variant fields = shown.call("Item", {i}).get("Fields");
        ASSERT_EQ(fields.get("Count").int32(), 1);
        EXPECT_EQ(fields.call("Item", {1}).get("Value").string(), "x");
    }
    // The old Ben object now fails.
    EXPECT_THAT(failure([&] { ben.get("Fields").get("Count"); }), HasSubstr("The entry no longer exists"));
}

// Each change of a group is answered in its place, and a person reaches
// only their own rows through the functions, as through the tables.
TEST_F(PostgresStoreTest, AGroupOfFieldChangesAnswersEachInItsPlaceAndReachesOnlyTheCallersRows)
{
    personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Ann"});
    personalBook(login("bob")).get("AddressBookEntries").call("Add", {"Bob's"}).get("Fields").call("Add",
                                                                                                  {"Phone", 1, "b"});
    // Ids are looked up by the administrator and turned into text for building SQL.
    const auto id = [&](const char *sql) { return std::to_string(adminCount(sql)); };
    const std::string ann = id("SELECT id FROM addresspelgar.entry WHERE display_name = 'Ann'");
    const std::string bobs = id("SELECT id FROM addresspelgar.entry WHERE display_name = 'Bob''s'");
    const std::string bobsField = id("SELECT id FROM addresspelgar.field WHERE value = 'b'");
    // The lowest-id entry and field without an owner, which are the system book's.
    const std::string directory = id("SELECT min(id) FROM addresspelgar.entry WHERE owner_id IS NULL");
    const std::string directoryField = id("SELECT min(id) FROM addresspelgar.field WHERE owner_id IS NULL");

    auto alice = rawSession("alice");
    alice->script("SET search_path = addresspelgar");
    // One answer per change, in the order given: what it did, or why not.
    const auto answers = [&](const std::string &sql) {
        // In each row, a null first column means gone. A null second column means not made, with
        // its kind in the first column. Anything else means made.
        const Result rows = alice->exec(sql.c_str());
        std::vector<std::string> seen;
        for (int row = 0; row < rows.rows(); ++row)
            seen.push_back(rows.isNull(row, 0)   ? "gone"
                           : rows.isNull(row, 1) ? "not made, kind " + std::to_string(rows.integer(row, 0))
                                                 : "made");
        return seen;
    };
    // Ann's add is made, and bob's entry is gone, since alice cannot see it. The system entry is
    // not made, kind 2. Ann's second add is made, and id 0 is gone because no such entry exists.
    EXPECT_THAT(answers("SELECT * FROM add_fields(ARRAY[" + ann + ", " + bobs + ", " + directory + ", " + ann + ", 0]," +
                        " ARRAY['A', 'B', 'C', 'D', 'E']::bytea[], ARRAY[1, 1, 1, 1, 1], ARRAY['1', '2', '3', '4', '5']::bytea[])"),
                ::testing::ElementsAre("made", "gone", "not made, kind 2", "made", "gone"));
    // Ann's two, in the order given.
    const Result anns = alice->exec(("SELECT name FROM field WHERE entry_id = " + ann + " ORDER BY id").c_str());
    // Ann got exactly A and D, in the order of the arrays.
    ASSERT_EQ(anns.rows(), 2);
    EXPECT_EQ(anns.bytes(0, 0), "A");
    EXPECT_EQ(anns.bytes(1, 0), "D");

    const std::string annsFirst = id("SELECT min(id) FROM addresspelgar.field WHERE name = 'A'");
    // Bob's field is gone, and Ann's first field is deleted. The system field is not made, kind 2,
    // and deleting Ann's first field again is not made, kind 1.
    EXPECT_THAT(answers("SELECT * FROM delete_fields(ARRAY[" + bobsField + ", " + annsFirst + ", " + directoryField +
                        ", " + annsFirst + "])"),
                ::testing::ElementsAre("gone", "made", "not made, kind 2", "not made, kind 1"));
    // Bob's field survived.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE value = 'b'"), 1);
    // The system book's eight fields are untouched.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE owner_id IS NULL"), 8);
    // Ann keeps only D.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE entry_id = " + ann), 1);
}

// Changes made while an answer is on its way wait, and go together after
// it; a group the server fails as a whole is reported once, with how many
// changes it held, and none of them is in the store.
TEST_F(PostgresStoreTest, ChangesWaitingForAnAnswerGoTogetherAndAGroupThatFailsIsReportedWhole)
{
    Variant alice = session("alice");
    alice.invoke("Login", {Variant::omitted()});
    Variant entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    constexpr std::int32_t Entries = 10;
    for (std::int32_t i = 0; i < Entries; ++i)
        entries.call("Add", {"Entry"});
    std::vector<Variant> fields;
    for (std::int32_t i = 1; i <= Entries; ++i) {
        fields.push_back(entries.call("Item", {i}).get("Fields"));
        // Each entry starts without fields.
        ASSERT_EQ(fields.back().get("Count").int32(), 0);
    }

    // The first add waits on the server for the table, so the others wait
    // here; by the time they go, the person may no longer add fields.
    Connection admin(TestCluster::uri(database()));
    // A SHARE lock on field blocks inserts into it until the commit below.
    admin.script("BEGIN; LOCK TABLE addresspelgar.field IN SHARE MODE");
    automation::CommandScope command;
    const std::uint64_t before = Connection::roundTrips();
    for (Variant &entryFields : fields)
        entryFields.call("Add", {"Test Field", 1, "x"});
    EXPECT_LE(Connection::roundTrips() - before, 1u); // the command's commit setting; no answer waited for
    // Revoking add_fields and committing releases the lock. The first add was already on the
    // server and goes through, while the nine that waited go as one group and are refused.
    admin.script("REVOKE EXECUTE ON FUNCTION addresspelgar.add_fields(bigint[], bytea[], integer[], bytea[]) "
                 "FROM addresspelgar_user; COMMIT");
    const std::string reported = failure([&] { command.finish(); });
    EXPECT_THAT(reported, HasSubstr("Cannot add the field"));
    EXPECT_THAT(reported, HasSubstr("changes made earlier in this command, sent together"));
    // Ten were asked for: one made and nine not.
    EXPECT_THAT(reported, HasSubstr("This command asked for " + std::to_string(Entries) +
                                    " changes of fields before this call, which made none: 1 was made and " +
                                    std::to_string(Entries - 1) + " were not made"));

    // Only the first add's field is in the store.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE name = 'Test Field'"), 1);
    std::int32_t shown = 0;
    for (std::int32_t i = 1; i <= Entries; ++i)
        shown += entries.call("Item", {i}).get("Fields").get("Count").int32();
    // The program shows that one field, the same as the store.
    EXPECT_EQ(shown, 1);
}

// Groups fill up, change kind and resolve provisional ids while the
// command runs; the fields of an entry keep the order they were added in.
TEST_F(PostgresStoreTest, ManyFieldsAddedAndDeletedInACommandKeepTheirOrder)
{
    Variant alice = session("alice");
    alice.invoke("Login", {Variant::omitted()});
    Variant fields = personalBook(alice.get("RootAccount")).get("AddressBookEntries").call("Add", {"Ann"}).get("Fields");
    constexpr int Added = 300;
    {
        automation::CommandScope command;
        std::vector<Variant> added;
        for (int i = 0; i < Added; ++i) {
            added.push_back(fields.call("Add", {"F" + std::to_string(i), 1, std::to_string(i)}));
            // At i = 49, 99 and so on up to 299, the field added ten before (39, 89 ... 289) is
            // deleted while later adds may still wait.
            if (i % 50 == 49)
                added[std::size_t(i - 10)].invoke("Delete"); // while later adds may still wait
        }
        // Every third field from 0 is deleted next. Of those, 39 and 189 were deleted above, and
        // the i % 50 != 39 test skips exactly them.
        for (int i = 0; i < Added; i += 3)
            if (i % 50 != 39) // deleted above
                added[std::size_t(i)].invoke("Delete");
        command.finish();
    }
    // The expected names are every field not deleted, in the order added.
    std::vector<std::string> expected;
    for (int i = 0; i < Added; ++i)
        if (i % 3 != 0 && i % 50 != 39)
            expected.push_back("F" + std::to_string(i));
    Variant fresh = personalBook(login("alice")).get("AddressBookEntries").call("Item", {1}).get("Fields");
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= fresh.get("Count").int32(); ++i)
        names.push_back(fresh.call("Item", {i}).get("Name").string());
    EXPECT_EQ(names, expected);
}

// In a whole command the fields of an entry go out behind the next call
// that needs the server, so each entry with its fields costs about one
// round trip; a field change the server fails, or a connection lost, undoes
// the whole command, entries and fields.
TEST_F(PostgresStoreTest, AWholeCommandSendsFieldsAlongAndAFailureAmongThemUndoesIt)
{
    constexpr std::int32_t Entries = 20;
    constexpr std::int32_t FieldsEach = 6;
    Variant alice = session("alice");
    alice.invoke("Login", {Variant::omitted()});
    Variant entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    // Adds entries from up to to - 1. Each gets FieldsEach fields whose values are the entry's
    // number.
    const auto addEntries = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t i = from; i < to; ++i) {
            Variant fields = entries.call("Add", {"Entry " + std::to_string(i)}).get("Fields");
            for (std::int32_t f = 0; f < FieldsEach; ++f)
                fields.call("Add", {"F" + std::to_string(f), 1, std::to_string(i)});
        }
    };
    {
        // A Whole command makes its changes as one unit, so a failure among them undoes all of
        // them.
        automation::CommandScope command(automation::CommandScope::Kind::Whole);
        ASSERT_TRUE(command.whole());
        const std::uint64_t before = Connection::roundTrips();
        addEntries(0, Entries);
        // With each entry's fields going out behind the next call, the test allows at most two
        // round trips an entry.
        command.finish();
        // One a change, as each used to cost, would be 7 an entry.
        EXPECT_LE(Connection::roundTrips() - before, std::uint64_t(2 * Entries));
    }
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry WHERE display_name LIKE 'Entry %'"), Entries);
    // 20 entries and 120 fields. The next query checks that each entry reads F0=n through F5=n,
    // with n the text after "Entry " in its name.
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE name LIKE 'F_'"), Entries * FieldsEach);
    // Each entry's fields in the order added, with its own values.
    EXPECT_EQ(adminCount("SELECT count(*) FROM (SELECT e.display_name, string_agg(f.name || '=' || f.value, ',' "
                         "ORDER BY f.id) AS fields FROM addresspelgar.entry e JOIN addresspelgar.field f "
                         "ON f.entry_id = e.id GROUP BY e.id) x WHERE x.fields = 'F0=' || substr(x.display_name, 7) "
                         "|| ',F1=' || substr(x.display_name, 7) || ',F2=' || substr(x.display_name, 7) || ',F3=' "
                         "|| substr(x.display_name, 7) || ',F4=' || substr(x.display_name, 7) || ',F5=' "
                         "|| substr(x.display_name, 7)"),
              Entries);

    struct Strike {
        const char *label;
        const char *sql; // run by the administrator half way
        // Restores what sql took away, or nullptr when nothing needs restoring.
        const char *undo;
        const char *reported;
    };
    const Strike strikes[] = {
        {"the server refuses the field changes",
         "REVOKE EXECUTE ON FUNCTION addresspelgar.add_fields(bigint[], bytea[], integer[], bytea[]) "
         "FROM addresspelgar_user",
         "GRANT EXECUTE ON FUNCTION addresspelgar.add_fields(bigint[], bytea[], integer[], bytea[]) "
         "TO addresspelgar_user",
         "Cannot add the field"},
        {"the connection is lost",
         "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
         "AND usename = 'alice'",
         nullptr, "connection"},
    };
    for (const Strike &strike : strikes) {
        SCOPED_TRACE(strike.label);
        Connection admin(TestCluster::uri(database()));
        // Five entries go in, the strike hits, five more follow, and then the command finishes.
        const std::string reported = failure([&] {
            automation::CommandScope command(automation::CommandScope::Kind::Whole);
            addEntries(Entries, Entries + 5);
            admin.script(strike.sql);
            addEntries(Entries + 5, Entries + 10);
            command.finish();
        });
        EXPECT_THAT(reported, HasSubstr(strike.reported));
        // add_fields is granted back before the next strike.
        if (strike.undo)
            admin.script(strike.undo);
        // None of the ten entries or their fields stayed: still 20 and 120.
        EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.entry WHERE display_name LIKE 'Entry %'"), Entries);
        EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE name LIKE 'F_'"), Entries * FieldsEach);
        // What the program shows is the store's again.
        EXPECT_EQ(entries.get("Count").int32(), Entries);
    }
}

TEST_F(PostgresStoreTest, OneNameDefinedAtOnceByManyProcessesIsDefinedOnce)
{
    constexpr int Writers = 4;
    constexpr int Names = 15;
    // Sets alice up once before the writers race.
    login("alice");
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        // Each writer is its own process, with its own session and connections.
        const pid_t pid = fork();
        if (pid == 0) {
            int status = 0;
            try {
                Variant definitions = personalBook(login("alice")).get("FieldDefinitions");
                for (int i = 0; i < Names; ++i) {
                    // Every writer tries every name, each in another letter case.
                    std::string name = "Field " + std::to_string(i);
                    // Odd writers upper-case the name, so names clash only when case is ignored.
                    if (w % 2)
                        for (char &c : name)
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    const std::string text = failure([&] { definitions.call("Add", {name, 1}); });
                    // Success and "already defines" are the only outcomes a writer may see;
                    // anything else fails the child.
                    if (text != "(no failure)" && text.find("already defines") == std::string::npos) {
                        std::fprintf(stderr, "child %d: %s\n", w, text.c_str());
                        status = 1;
                    }
                }
            } catch (const std::exception &error) {
                std::fprintf(stderr, "child %d: %s\n", w, error.what());
                status = 1;
            }
            // _exit does not flush stdio, so standard error is flushed first.
            std::fflush(stderr);
            // _exit ends the child without running the exit handlers it inherited from the parent.
            _exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Each child must exit normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Variant definitions = personalBook(login("alice")).get("FieldDefinitions");
    std::set<std::string> names;
    for (std::int32_t i = 1; i <= definitions.get("Count").int32(); ++i) {
        std::string name = definitions.call("Item", {i}).get("Name").string();
        // Names are compared lower-cased.
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A name already in the set means the same name was defined twice, ignoring case.
        EXPECT_TRUE(names.insert(name).second) << name << " is defined twice";
    }
    // All 15 names were defined, each once.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(Names));
}

} // namespace
} // namespace collab::tests
