/*
 * Checks, on each backend, that the server refuses changes it must not make and reports each
 * refusal as an automation error whose text the test matches. Each test logs in through the
 * ServerTest helpers and tries the forbidden change inside failure(), then reads the store again,
 * often through a fresh login, to show nothing changed. Doomed builds a throwaway book, entry and
 * field so deletions and stale references can be checked at every level. Cases sit in arrays
 * looped under SCOPED_TRACE, so a failing case names itself.
 */
#include "ServerTest.h"

#include <gmock/gmock.h>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

using RefusalTest = BackendTest;

// One forbidden change: a label for the trace, the change applied to the system book's variant,
// and a phrase the error text must contain.
struct Refusal {
    const char *label;
    std::function<void(const Variant &)> change;
    const char *description;
};

TEST_P(RefusalTest, SystemBookRefusesEveryChangeAndStaysIntact)
{
    // Bob logs in before alice, and the checks below expect the system book's first entry to be
    // bob's.
    login("bob");
    // Item 1 of an account's AddressBooks is the system book; personalBook uses Item 2.
    Variant system = login("alice").get("AddressBooks").call("Item", {1});
    const Refusal refusals[] = {
        {"add entry", [](const Variant &b) { b.get("AddressBookEntries").call("Add", {"Intruder"}); },
         "cannot be added"},
        {"delete entry", [](const Variant &b) { b.get("AddressBookEntries").call("Item", {1}).invoke("Delete"); },
         "cannot be deleted"},
        {"add field",
         [](const Variant &b) {
             b.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Add", {"Note", 1, "x"});
         },
         "cannot be added"},
        {"put value",
         [](const Variant &b) {
             b.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Item", {1}).put("Value", "Mallory");
         },
         "cannot be changed"},
        {"delete field",
         [](const Variant &b) {
             b.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Item", {1}).invoke("Delete");
         },
         "cannot be deleted"},
        {"add definition", [](const Variant &b) { b.get("FieldDefinitions").call("Add", {"Note", 1}); },
         "cannot be added"},
        {"delete book", [](const Variant &b) { b.invoke("Delete"); }, "cannot be deleted"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        // A change that goes through yields "(no failure)", which matches neither expected phrase,
        // so both checks fail.
        const std::string text = failure([&] { refusal.change(system); });
        EXPECT_THAT(text, HasSubstr("system address book"));
        EXPECT_THAT(text, HasSubstr(refusal.description));
    }

    // A new user's login reaches the book through objects that none of the refused calls touched.
    Variant fresh = login("carol").get("AddressBooks").call("Item", {1});
    EXPECT_EQ(fresh.get("ObjType").int32(), 2);
    Variant entries = fresh.get("AddressBookEntries");
    // Three entries: the refused add left no "Intruder" behind and the refused delete removed
    // none.
    ASSERT_EQ(entries.get("Count").int32(), 3);
    Variant bobFields = entries.call("Item", {1}).get("Fields");
    ASSERT_EQ(bobFields.get("Count").int32(), 4);
    // Still "bob", not the "Mallory" the refused put tried to write.
    EXPECT_EQ(bobFields.call("Item", {1}).get("Value").string(), "bob");
    // Still four definitions, so the refused "Note" definition was not added.
    EXPECT_EQ(fresh.get("FieldDefinitions").get("Count").int32(), 4);
}

TEST_P(RefusalTest, BookNamesMustBeNonBlankAndUniqueForTheAccount)
{
    Variant books = login("alice").get("AddressBooks");
    const std::string systemName = books.call("Item", {1}).get("Name").string();
    // Whitespace-only names count as empty; the other two clash with the personal and system books
    // the account already has.
    const std::pair<std::string, const char *> refused[] = {
        {"", "empty"},
        {" \t\r\n", "empty"},
        {"Personal Address Book", "already an address book named"},
        {systemName, "already an address book named"},
    };
    for (const auto &[name, description] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THAT(failure([&] { books.call("Add", {name}); }), HasSubstr(description));
    }
    // Still only the two books of a new account.
    EXPECT_EQ(books.get("Count").int32(), 2);
    // Exact comparison: another case or another account's book is no clash.
    books.call("Add", {"personal address book"});
    // Bob's book of the same name does not block alice's add below.
    login("bob").get("AddressBooks").call("Add", {"Shared Name"});
    books.call("Add", {"Shared Name"});
    // Two books plus "personal address book" and "Shared Name" gives four.
    EXPECT_EQ(books.get("Count").int32(), 4);
}

TEST_P(RefusalTest, BookDefinesAFieldNameOnce)
{
    Variant definitions = personalBook(login("alice")).get("FieldDefinitions");
    definitions.call("Add", {"Office Phone Number", 1});
    // Unlike book names, definition names clash regardless of case.
    for (const char *again : {"Office Phone Number", "OFFICE PHONE NUMBER"})
        EXPECT_THAT(failure([&] { definitions.call("Add", {again, 1}); }), HasSubstr("already defines"));
    EXPECT_THAT(failure([&] { definitions.call("Add", {" ", 1}); }), HasSubstr("empty"));
    // Only the first definition was added; the clashes and the blank name added nothing.
    EXPECT_EQ(definitions.get("Count").int32(), 1);
}

// A book with one entry holding one field, and references to all of them.
struct Doomed {
    // Each member reaches one level of the same new book, so a test can act on any level after the
    // book is gone.
    Variant book, entries, entry, fields, field;
};

// Every Add here must succeed, so bookName has to differ from the names of the account's other
// books.
Doomed makeDoomed(const Variant &account, const std::string &bookName = "Doomed")
{
    Doomed d;
    d.book = account.get("AddressBooks").call("Add", {bookName});
    d.entries = d.book.get("AddressBookEntries");
    d.entry = d.entries.call("Add", {"Entry"});
    d.fields = d.entry.get("Fields");
    d.field = d.fields.call("Add", {"Field", 1, "value"});
    return d;
}

TEST_P(RefusalTest, DeletingTwiceFails)
{
    // Pointers to members pick which level each case deletes, so one loop covers field, entry and
    // book.
    const std::pair<const char *, Variant Doomed::*> targets[] = {
        {"field", &Doomed::field}, {"entry", &Doomed::entry}, {"book", &Doomed::book}};
    for (const auto &[label, member] : targets) {
        SCOPED_TRACE(label);
        // Each case builds its own book, named after its label so the names never clash within
        // alice's books.
        Doomed d = makeDoomed(login("alice"), label);
        (d.*member).invoke("Delete");
        // The second Delete goes through the same reference as the first.
        EXPECT_THAT(failure([&] { (d.*member).invoke("Delete"); }), HasSubstr("no longer exists"));
    }
}

TEST_P(RefusalTest, ReferencesToDeletedObjectsFailOnUse)
{
    const std::pair<const char *, std::function<void(const Doomed &)>> uses[] = {
        {"book name", [](const Doomed &d) { d.book.get("Name"); }},
        {"book entries", [](const Doomed &d) { d.book.get("AddressBookEntries"); }},
        {"book definitions", [](const Doomed &d) { d.book.get("FieldDefinitions"); }},
        {"add entry", [](const Doomed &d) { d.entries.call("Add", {"Late"}); }},
        {"entry items", [](const Doomed &d) { d.entries.call("Item", {1}); }},
        {"display name", [](const Doomed &d) { d.entry.get("DisplayName"); }},
        {"entry fields", [](const Doomed &d) { d.entry.get("Fields"); }},
        {"add field", [](const Doomed &d) { d.fields.call("Add", {"Late", 1, "x"}); }},
        {"field name", [](const Doomed &d) { d.field.get("Name"); }},
        {"read value", [](const Doomed &d) { d.field.get("Value"); }},
        {"write value", [](const Doomed &d) { d.field.put("Value", "late"); }},
    };
    Variant account = login("alice");
    // The new book becomes Item 3, after the system and personal books.
    Doomed d = makeDoomed(account);
    // Deleted through a reference of its own, the others learn of it.
    account.get("AddressBooks").call("Item", {3}).invoke("Delete");
    for (const auto &[label, use] : uses) {
        SCOPED_TRACE(label);
        // Every use fails, including those on the entry and field below the deleted book.
        EXPECT_THAT(failure([&] { use(d); }), HasSubstr("no longer exists"));
    }
    // Only the two original books remain.
    EXPECT_EQ(account.get("AddressBooks").get("Count").int32(), 2);
}

TEST_P(RefusalTest, ReferenceToADeletedObjectNeverReachesALaterOne)
{
    Variant entries = personalBook(login("alice")).get("AddressBookEntries");
    // The personal book starts empty (the final count is 1), so this entry is Item 1.
    Variant last = entries.call("Add", {"Deleted"});
    Variant lastField = last.get("Fields").call("Add", {"Phone", 1, "deleted"});
    // Deleted and replaced through another connection: ids must not be reused.
    Variant other = personalBook(login("alice")).get("AddressBookEntries");
    // Deletes the very entry that last refers to.
    other.call("Item", {1}).invoke("Delete");
    // The replacement carries a field of the same name, where a reused id would let the stale
    // references land.
    other.call("Add", {"Newer"}).get("Fields").call("Add", {"Phone", 1, "newer"});

    // The write is refused instead of reaching the newer field, which keeps "newer" as checked
    // below.
    EXPECT_THAT(failure([&] { lastField.put("Value", "overwritten"); }), HasSubstr("no longer exists"));
    EXPECT_THAT(failure([&] { last.invoke("Delete"); }), HasSubstr("no longer exists"));
    Variant fresh = personalBook(login("alice")).get("AddressBookEntries");
    ASSERT_EQ(fresh.get("Count").int32(), 1);
    EXPECT_EQ(fresh.call("Item", {1}).get("Fields").call("Item", {1}).get("Value").string(), "newer");
}

// Runs every test once on SQLite and once on PostgreSQL, named by backendName.
INSTANTIATE_TEST_SUITE_P(Server, RefusalTest, AllBackends, BackendNamer());

} // namespace
} // namespace collab::tests
