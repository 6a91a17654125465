// The SQLite store's layout: fields packed in their entry's row, the upgrade
// from the layout that kept a row per field, and what a damaged or worn-out
// row gives.
#include "ServerTest.h"

#include "automation/Conversions.h"
#include "backend/Backends.h"
#include "backend/sqlite/FieldPack.h"
#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "store/Batch.h"
#include "store/Store.h"
#include "store/StoreOptions.h"

#include <gmock/gmock.h>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;
namespace fieldpack = backend::fieldpack;

struct PackCase {
    const char *label;
    std::vector<fieldpack::Field> fields;
};

class FieldPackTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(FieldPackTest, FieldsComeBackAsTheyWent)
{
    // Each field is appended in turn to one string, so the reader has to find where one field ends
    // and the next begins from the bytes alone.
    std::string packed;
    for (const fieldpack::Field &field : GetParam().fields)
        fieldpack::append(packed, field);
    fieldpack::Reader reader(packed);
    fieldpack::Field read;
    // Fields are read back in the order they were appended, and ASSERT stops the case if the
    // reader runs out early, since the comparisons below would otherwise look at the previous
    // field again.
    for (const fieldpack::Field &field : GetParam().fields) {
        ASSERT_TRUE(reader.next(read));
        EXPECT_EQ(read.number, field.number);
        EXPECT_EQ(read.type, field.type);
        EXPECT_EQ(read.name, field.name);
        EXPECT_EQ(read.value, field.value);
    }
    // After the last field the reader must report the end with false rather than throw or produce
    // another field; the "none" case checks this on an empty string.
    EXPECT_FALSE(reader.next(read));
}

const std::string LongValue(300, 'v'); // lengths past one varint byte
// The explicit length of 5 keeps the embedded zero byte, because a std::string built from a char
// pointer alone stops at the first zero.
const std::string Binary("a\0b\xff\n", 5);

// The cases cover no fields at all, empty name and value, the order of several fields, names and
// values holding any bytes together with negative and extreme types, and the largest field number
// the pack accepts; each label becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Store, FieldPackTest,
    ::testing::Values(PackCase{"none", {}}, PackCase{"empty_texts", {{1, 1, "", ""}}},
                      PackCase{"several", {{1, 1, "Last Name", "Smith"}, {2, 1, "First Name", "Ann"}}},
                      PackCase{"any_bytes_and_types",
                               {{7, -1, Binary, Binary}, {8, INT32_MIN, "n", LongValue}, {9, INT32_MAX, "m", "x"}}},
                      PackCase{"largest_number", {{fieldpack::MaxNumber, 1, "Last", "one"}}}),
    [](const auto &info) { return std::string(info.param.label); });

// Each byte string must make the reader throw Malformed at some point while reading, not merely
// stop early.
TEST(FieldPackDamage, BytesThatAreNoFieldsAreRefused)
{
    // A valid single field is packed here, and two of the damaged cases below are cut from it.
    std::string good;
    fieldpack::append(good, {3, 1, "Name", "Value"});
    const std::string cases[] = {
        good.substr(0, good.size() - 1),  // value cut short
        good.substr(0, 2),                // name length missing
        std::string("\x80\x80", 2),       // varint without an end
        std::string(11, '\xff'),          // varint longer than 64 bits
        std::string("\x00\x02\x00\x00", 4) // number 0
    };
    for (const std::string &bytes : cases) {
        fieldpack::Reader reader(bytes);
        fieldpack::Field field;
        // The loop calls next until it returns false, so a throw on any field counts; if the loop
        // ends without one, EXPECT_THROW fails and the printed bytes show which case it was.
        EXPECT_THROW(while (reader.next(field)){}, fieldpack::Malformed) << ::testing::PrintToString(bytes);
    }
}

using StoreLayoutTest = ServerTest;

void exec(const std::filesystem::path &path, const char *sql)
{
    // ReadWriteCreate lets this helper write a store file before the server has ever opened it.
    sqlite::Database db(path, sqlite::Database::Access::ReadWriteCreate);
    db.exec(sql);
}

// The helper gives the first column of the first row as an integer, or -1 when the statement
// returns no row, and it opens the file read-only so a check cannot change the store.
std::int64_t single(const std::filesystem::path &path, const char *sql)
{
    sqlite::Database db(path, sqlite::Database::Access::ReadOnly);
    sqlite::Query query(db.cached(sql));
    return query->step() ? query->integer(0) : -1;
}

// A store as the first layout kept it: alice's account with her book "Old"
// of three entries (one without fields, one with bytes any text may hold).
constexpr const char *Version1Store = R"sql(
CREATE TABLE account(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  first_name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT NOT NULL);
CREATE TABLE book(id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER REFERENCES account(id) ON DELETE CASCADE,
  kind INTEGER NOT NULL, name TEXT NOT NULL, UNIQUE(account_id, name));
CREATE TABLE entry(id INTEGER PRIMARY KEY AUTOINCREMENT,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  account_id INTEGER REFERENCES account(id) ON DELETE CASCADE, display_name TEXT NOT NULL);
CREATE INDEX entry_by_book ON entry(book_id, id);
CREATE INDEX entry_by_account ON entry(account_id);
CREATE TABLE field(id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id INTEGER NOT NULL REFERENCES entry(id) ON DELETE CASCADE,
  name TEXT NOT NULL, type INTEGER NOT NULL, value TEXT NOT NULL);
CREATE INDEX field_by_entry ON field(entry_id, id);
CREATE TABLE definition(id INTEGER PRIMARY KEY AUTOINCREMENT,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE, name TEXT NOT NULL, type INTEGER NOT NULL);
CREATE INDEX definition_by_book ON definition(book_id, id);
INSERT INTO book(account_id, kind, name) VALUES(NULL, 2, 'System Address Book');
INSERT INTO account(user_id, name, first_name, last_name, email)
  VALUES('alice', 'Name of alice', 'Name of', 'alice', 'alice@example.org');
INSERT INTO entry(book_id, account_id, display_name) VALUES(1, 1, 'Name of alice');
INSERT INTO field(entry_id, name, type, value) VALUES(1, 'Last Name', 1, 'alice'), (1, 'User ID', 1, 'alice');
INSERT INTO book(account_id, kind, name) VALUES(1, 1, 'Personal Address Book'), (1, 1, 'Old');
INSERT INTO entry(book_id, display_name) VALUES(3, 'Smith'), (3, 'Empty'), (3, 'Jones');
INSERT INTO field(entry_id, name, type, value) VALUES
  (2, 'Last Name', 1, 'Smith'), (4, 'Last Name', 1, 'Jones'), (2, 'Phone', 1, '100'),
  (4, 'Notes', 5, CAST(x'6c696e65310a00ff' AS TEXT));
PRAGMA application_id = 1095781447;
PRAGMA user_version = 1;
)sql";

// The fields are collected as "Name=Value" in Item order, from position 1 up to Count, so one
// comparison checks both their order and their content.
std::vector<std::string> fieldsOf(const Variant &entry)
{
    std::vector<std::string> shown;
    const Variant fields = entry.get("Fields");
    for (int i = 1; i <= automation::toInt32(fields.get("Count")); ++i) {
        const Variant field = fields.call("Item", {i});
        shown.push_back(automation::toText(field.get("Name")) + "=" + automation::toText(field.get("Value")));
    }
    return shown;
}

TEST_F(StoreLayoutTest, OlderStoreIsUpgradedOnceWithEveryFieldInItsOrder)
{
    // The first-layout store is written before any login, so the server meets it as an existing
    // file.
    exec(storePath(), Version1Store);

    // Read-only, the store cannot be upgraded and says so.
    const store::StoreOptions readOnly{storePath(), true, {}, {}};
    // A read-only login must fail with a message about the older layout, and the next check shows
    // that user_version is still 1, so nothing was written.
    EXPECT_THAT(failure([&] { login(readOnly, "alice"); }), HasSubstr("older layout"));
    EXPECT_EQ(single(storePath(), "PRAGMA user_version"), 1);

    // A normal login performs the upgrade, and Item 3 is checked to be "Old" before anything below
    // depends on it.
    const Variant old = login("alice").get("AddressBooks").call("Item", {3});
    ASSERT_EQ(automation::toText(old.get("Name")), "Old");
    const Variant entries = old.get("AddressBookEntries");
    ASSERT_EQ(automation::toInt32(entries.get("Count")), 3);
    // Each entry keeps its fields in their old insertion order: Smith's Phone row was inserted
    // after Jones's Last Name, yet both of Smith's fields still come first.
    EXPECT_THAT(fieldsOf(entries.call("Item", {1})), ::testing::ElementsAre("Last Name=Smith", "Phone=100"));
    EXPECT_TRUE(fieldsOf(entries.call("Item", {2})).empty());
    EXPECT_THAT(fieldsOf(entries.call("Item", {3})),
                ::testing::ElementsAre("Last Name=Jones", std::string("Notes=line1\n\0\xff", 14)));
    // user_version is now 2 and the per-field table is gone, so a later login does not upgrade
    // again.
    EXPECT_EQ(single(storePath(), "PRAGMA user_version"), 2);
    EXPECT_EQ(single(storePath(), "SELECT count(*) FROM sqlite_schema WHERE name = 'field'"), 0);

    // Upgraded entries take new fields after their old ones, and changes stick.
    const Variant smith = entries.call("Item", {1});
    // After the old fields, Item 2 is Phone; the Add and the changed value are then read back
    // through a new login to show that both were stored.
    smith.get("Fields").call("Add", {"E-Mail Address", 1, "s@example.org"});
    smith.get("Fields").call("Item", {2}).put("Value", Variant("200"));
    const Variant again = login("alice").get("AddressBooks").call("Item", {3}).get("AddressBookEntries");
    EXPECT_THAT(fieldsOf(again.call("Item", {1})),
                ::testing::ElementsAre("Last Name=Smith", "Phone=200", "E-Mail Address=s@example.org"));
}

TEST_F(StoreLayoutTest, DeletedFieldsNumberIsNeverGivenAgain)
{
    const Variant entry = personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Smith"});
    const Variant fields = entry.get("Fields");
    fields.call("Add", {"A", 1, "1"});
    const Variant doomed = fields.call("Add", {"B", 1, "2"});
    doomed.invoke("Delete");
    // C is added after B was deleted, so if B's number were handed out again, the held doomed
    // object would read and write C.
    fields.call("Add", {"C", 1, "3"});
    // A held object of the deleted field must not reach the newer one.
    EXPECT_THAT(failure([&] { doomed.get("Value"); }), HasSubstr("no longer exists"));
    EXPECT_THAT(failure([&] { doomed.put("Value", Variant("x")); }), HasSubstr("no longer exists"));
    EXPECT_THAT(fieldsOf(entry), ::testing::ElementsAre("A=1", "C=3"));
    // Positions follow the list as it is now.
    EXPECT_EQ(automation::toText(entry.get("Fields").call("Item", {2}).get("Name")), "C");
}

TEST_F(StoreLayoutTest, HeldFieldReadsItselfAgainAfterItsEntryChanged)
{
    const Variant book = personalBook(login("alice"));
    const Variant entries = book.get("AddressBookEntries");
    // Two entries with one field each make the book hold more than the entry under test.
    for (const char *name : {"Smith", "Jones"})
        entries.call("Add", {name}).get("Fields").call("Add", {"Last Name", 1, name});
    const Variant jones = book.get("AddressBookEntries").call("Item", {2}).get("Fields");
    jones.call("Add", {"Phone", 1, "1"});
    const Variant name = jones.call("Item", {1});  // from a snapshot of the whole book...
    const Variant phone = jones.call("Item", {2});
    // Writing a longer value changes Jones's stored row; the reads below check that both held
    // fields still give their own name and value afterwards.
    phone.put("Value", Variant("a value longer than any before it")); // ...then read alone
    EXPECT_EQ(automation::toText(phone.get("Value")), "a value longer than any before it");
    EXPECT_EQ(automation::toText(phone.get("Name")), "Phone");
    EXPECT_EQ(automation::toText(name.get("Value")), "Jones");
    EXPECT_EQ(automation::toText(name.get("Name")), "Last Name");
}

TEST_F(StoreLayoutTest, DamagedFieldsFailTheirBookClearlyAndSpareTheOthers)
{
    const Variant account = login("alice");
    personalBook(account).get("AddressBookEntries").call("Add", {"Smith"}).get("Fields").call("Add",
                                                                                             {"A", 1, "1"});
    // Smith's packed fields are overwritten directly with bytes the reader refuses, going around
    // the server.
    exec(storePath(), "UPDATE entry SET fields = x'0580' WHERE display_name = 'Smith'");

    // A fresh login makes the damaged row be read again rather than served from objects held by
    // the first login.
    const Variant fresh = login("alice");
    EXPECT_THAT(failure([&] { personalBook(fresh).get("AddressBookEntries"); }),
                HasSubstr("the store is damaged (the fields of an entry cannot be read)"));
    // Another book of the same account can still be read, so the failure stays with the book that
    // holds the damaged entry.
    const Variant system = fresh.get("AddressBooks").call("Item", {1}).get("AddressBookEntries");
    EXPECT_THAT(fieldsOf(system.call("Item", {1})), ::testing::Contains("User ID=alice"));
}

TEST_F(StoreLayoutTest, EntryThatUsedUpItsFieldNumbersRefusesMoreAndKeepsItsOwn)
{
    const Variant entry = personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Smith"});
    entry.get("Fields").call("Add", {"A", 1, "1"});
    // The entry's next field number is set directly, so the next Add finds no number left to give.
    exec(storePath(), "UPDATE entry SET next_field = 16777216 WHERE display_name = 'Smith'");

    const Variant fresh = personalBook(login("alice")).get("AddressBookEntries").call("Item", {1});
    EXPECT_THAT(failure([&] { fresh.get("Fields").call("Add", {"B", 1, "2"}); }),
                HasSubstr("as many fields as it can hold"));
    // The refused Add leaves the field that already existed in place and readable.
    EXPECT_THAT(fieldsOf(fresh), ::testing::ElementsAre("A=1"));
}

} // namespace
} // namespace collab::tests
