// Two sessions on one store, each with its own connection, as two programs
// have: what one sees of the other's changes, on every backend.
#include "ServerTest.h"

#include "TestCluster.h"
#include "postgres/Connection.h"
#include "sqlite/Database.h"

#include "automation/CommandScope.h"
#include "automation/Error.h"

#include <chrono>
#include <set>
#include <thread>

namespace collab::tests {
namespace {

using automation::Variant;

class TwoSessionsTest : public BackendTest {
protected:
    // A logged-in session's account; the session itself is kept in `held`,
    // since it alone listens for command scopes.
    Variant loginHeld(Variant &held) const
    {
        held = session("alice");
        held.invoke("Login", {Variant::omitted()});
        return held.get("RootAccount");
    }
    // The account's own book "Team" holding Alpha to Echo, each with one
    // field "Phone", made through `account`.
    static Variant makeTeam(const Variant &account)
    {
        Variant book = account.get("AddressBooks").call("Add", {"Team"});
        Variant entries = book.get("AddressBookEntries");
        for (const char *name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
            entries.call("Add", {name}).get("Fields").call("Add", {"Phone", 1, name});
        return book;
    }
    // The book named `name` of the account, fetched afresh.
    static Variant bookNamed(const Variant &books, const std::string &name)
    {
        const std::int32_t count = books.get("Count").int32();
        for (std::int32_t i = 1; i <= count; ++i) {
            Variant book = books.call("Item", {i});
            if (book.get("Name").string() == name)
                return book;
        }
        return Variant();
    }
    static std::vector<std::string> bookNames(const Variant &books)
    {
        std::vector<std::string> names;
        const std::int32_t count = books.get("Count").int32();
        for (std::int32_t i = 1; i <= count; ++i)
            names.push_back(books.call("Item", {i}).get("Name").string());
        return names;
    }
};

TEST_P(TwoSessionsTest, AnEntryKeepsItsIdentityAcrossFetchesAndSessions)
{
    Variant mine = login("alice");
    Variant theirs = login("alice");
    Variant book = makeTeam(mine);
    Variant rows = book.get("AddressBookEntries"); // as a refresh fills the grid
    const std::uint64_t bravo = rows.call("Item", {2}).itemIdentity();
    ASSERT_NE(bravo, 0u);
    EXPECT_NE(rows.call("Item", {1}).itemIdentity(), bravo);
    EXPECT_EQ(book.get("AddressBookEntries").call("Item", {2}).itemIdentity(), bravo);

    // Another program deletes Alpha: position 2 is Charlie's now.
    bookNamed(theirs.get("AddressBooks"), "Team").get("AddressBookEntries").call("Item", {1}).invoke("Delete");
    Variant fresh = book.get("AddressBookEntries");
    EXPECT_EQ(fresh.call("Item", {2}).get("DisplayName").string(), "Charlie");
    EXPECT_NE(fresh.call("Item", {2}).itemIdentity(), bravo);
    EXPECT_EQ(fresh.call("Item", {1}).itemIdentity(), bravo);

    // Bravo deleted and made again elsewhere is another entry.
    Variant theirEntries = bookNamed(theirs.get("AddressBooks"), "Team").get("AddressBookEntries");
    theirEntries.call("Item", {1}).invoke("Delete");
    theirEntries.call("Add", {"Bravo"});
    fresh = book.get("AddressBookEntries");
    const std::int32_t last = fresh.get("Count").int32();
    EXPECT_EQ(fresh.call("Item", {last}).get("DisplayName").string(), "Bravo");
    EXPECT_NE(fresh.call("Item", {last}).itemIdentity(), bravo);
}

TEST_P(TwoSessionsTest, BooksCollectionAnswersWithTheBooksAsTheyAreNow)
{
    Variant mine = login("alice");
    Variant theirs = login("alice");
    Variant books = mine.get("AddressBooks"); // held from the login on, as the program holds it
    const std::vector<std::string> before = bookNames(books);
    ASSERT_EQ(before.size(), 2u);

    Variant made = theirs.get("AddressBooks").call("Add", {"Made Elsewhere"});
    made.get("AddressBookEntries").call("Add", {"Zulu"});
    std::vector<std::string> expected = before;
    expected.push_back("Made Elsewhere");
    EXPECT_EQ(bookNames(books), expected);
    EXPECT_EQ(bookNamed(books, "Made Elsewhere").get("AddressBookEntries").get("Count").int32(), 1);

    // Deleted and made again under the same name: reachable, as the new book.
    made.invoke("Delete");
    theirs.get("AddressBooks").call("Add", {"Made Elsewhere"});
    EXPECT_EQ(bookNames(books), expected);
    EXPECT_EQ(bookNamed(books, "Made Elsewhere").get("AddressBookEntries").get("Count").int32(), 0);

    bookNamed(theirs.get("AddressBooks"), "Made Elsewhere").invoke("Delete");
    EXPECT_EQ(bookNames(books), before);

    // This session's own changes show as before.
    books.call("Add", {"Mine"});
    expected = before;
    expected.push_back("Mine");
    EXPECT_EQ(bookNames(books), expected);
}

TEST_P(TwoSessionsTest, OnlyAFieldReallyGoneFailsAsGone)
{
    Variant mine = login("alice");
    Variant theirs = login("alice");
    Variant book = makeTeam(mine);
    Variant phone = book.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Item", {1});
    bookNamed(theirs.get("AddressBooks"), "Team")
        .get("AddressBookEntries")
        .call("Item", {1})
        .get("Fields")
        .call("Item", {1})
        .invoke("Delete");

    EXPECT_EQ(failureCode([&] { phone.invoke("Delete"); }), automation::E_ItemGone);
    EXPECT_EQ(failure([&] { phone.invoke("Delete"); }), "The field no longer exists; it was deleted");
    // Refusals are not "gone".
    Variant system = mine.get("AddressBooks").call("Item", {1});
    Variant directory = system.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Item", {1});
    EXPECT_NE(failureCode([&] { directory.invoke("Delete"); }), automation::E_ItemGone);
}

// Another program holds the store's write lock for longer than the server
// waits for it: the field is not gone, and the failure says why.
TEST_P(TwoSessionsTest, AFieldHeldByAnotherProgramIsNotReportedGone)
{
    Variant mine = login("alice");
    Variant book = makeTeam(mine);
    Variant phone = book.get("AddressBookEntries").call("Item", {2}).get("Fields").call("Item", {1});

    // One try: the server waits for the lock (seconds) before it fails.
    std::string text = "(no failure)";
    automation::HResult code = automation::S_Ok;
    const auto tryDelete = [&] {
        try {
            phone.invoke("Delete");
        } catch (const automation::Error &error) {
            text = error.what();
            code = error.code();
        }
    };
    if (backend() == Backend::Sqlite) {
        sqlite::Database holder(storePath(), sqlite::Database::Access::ReadWrite);
        holder.exec("BEGIN IMMEDIATE");
        tryDelete();
        holder.exec("ROLLBACK");
    } else {
        postgres::Connection holder(TestCluster::uri(database()));
        holder.script("BEGIN; SELECT 1 FROM addresspelgar.field FOR UPDATE");
        tryDelete();
        holder.script("ROLLBACK");
    }
    EXPECT_NE(code, automation::E_ItemGone) << text;
    EXPECT_TRUE(text.find("locked by another program") != std::string::npos ||
                text.find("busy") != std::string::npos)
        << text;
    // Nothing was deleted: the field is still there and goes now.
    EXPECT_EQ(failure([&] { phone.invoke("Delete"); }), "(no failure)");
}

// Another program deletes an entry while a command adds a field to every
// entry: the others get theirs, and the command's end says once what was
// not made.
TEST_P(TwoSessionsTest, AddFieldGoesPastAnEntryDeletedDuringTheWalk)
{
    Variant mySession, theirSession;
    Variant mine = loginHeld(mySession);
    Variant theirs = loginHeld(theirSession);
    Variant book = makeTeam(mine);
    std::string report;
    {
        automation::CommandScope command;
        Variant entries = book.get("AddressBookEntries");
        const std::int32_t count = entries.get("Count").int32();
        for (std::int32_t i = 1; i <= count; ++i) {
            if (i == 2)
                bookNamed(theirs.get("AddressBooks"), "Team").get("AddressBookEntries").call("Item", {3}).invoke(
                    "Delete"); // Charlie, not reached yet
            entries.call("Item", {i}).get("Fields").call("Add", {"Test Field", 1, std::to_string(i)});
        }
        report = failure([&] { command.finish(); });
    }
    EXPECT_NE(report.find("no longer exist"), std::string::npos) << report;
    // Each store words what it knows of the others: SQLite made them all,
    // PostgreSQL counts what its server answered.
    EXPECT_TRUE(report.find("the command's other changes were made") != std::string::npos ||
                report.find("4 were made and 1 was not made") != std::string::npos)
        << report;

    std::vector<std::string> seen;
    for (const std::string &line : walk(bookNamed(theirs.get("AddressBooks"), "Team").get("AddressBookEntries")))
        seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"Alpha: Phone=Alpha Test Field=1", "Bravo: Phone=Bravo Test Field=2",
                                              "Delta: Phone=Delta Test Field=4", "Echo: Phone=Echo Test Field=5"}));

    // The next command starts clean.
    automation::CommandScope next;
    book.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Add", {"More", 1, "x"});
    EXPECT_EQ(failure([&] { next.finish(); }), "(no failure)");
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoSessionsTest, AllBackends, BackendNamer());

} // namespace
} // namespace collab::tests
