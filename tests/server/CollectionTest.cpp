/*
 * Runs three collection tests against every backend for four kinds of collection: books, entries,
 * fields and field definitions. Each kind is a CollectionCase row that says how to reach the
 * collection from a logged-in account, how to add a named item, which member holds the name, and
 * which noun the failure text uses. The tests check that Add appends at the end, that Count and
 * Item see the new item at once and from a new login, that Item accepts its index in three
 * argument forms, and that indices outside the collection fail with a description.
 */
#include "ServerTest.h"

#include <gmock/gmock.h>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

// One kind of collection: how to reach it from an account (the same one
// every time) and how to add an item of a given name to it.
struct CollectionCase {
    const char *label;
    Variant (*reach)(const Variant &account);
    Variant (*add)(const Variant &collection, const std::string &name);
    const char *nameMember;
    const char *itemNoun; // as in "There is no <noun> 7"
};

const CollectionCase Cases[] = {
    {"Books", [](const Variant &account) { return account.get("AddressBooks"); },
     [](const Variant &c, const std::string &name) { return c.call("Add", {name}); }, "Name", "address book"},
    {"Entries", [](const Variant &account) { return ServerTest::personalBook(account).get("AddressBookEntries"); },
     [](const Variant &c, const std::string &name) { return c.call("Add", {name}); }, "DisplayName", "entry"},
    {"Fields",
     [](const Variant &account) {
         Variant entries = ServerTest::personalBook(account).get("AddressBookEntries");
         // An entry "Someone" is added only when the book is empty, so that Item(1) exists. Later
         // reaches find it already there and return the fields of that same first entry.
         if (entries.get("Count").int32() == 0)
             entries.call("Add", {"Someone"});
         return entries.call("Item", {1}).get("Fields");
     },
     [](const Variant &c, const std::string &name) { return c.call("Add", {name, 1, "value of " + name}); }, "Name",
     "field"},
    {"Definitions", [](const Variant &account) { return ServerTest::personalBook(account).get("FieldDefinitions"); },
     [](const Variant &c, const std::string &name) { return c.call("Add", {name, 1}); }, "Name", "field definition"},
};

void PrintTo(const CollectionCase &c, std::ostream *out)
{
    *out << c.label;
}

using CollectionTest = BackendCaseTest<CollectionCase>;

TEST_P(CollectionTest, AddAppendsLastAndCountAndItemFollowAtOnce)
{
    const CollectionCase &c = testCase();
    Variant collection = c.reach(login("alice"));
    // The collection may already hold items, so positions are counted from the initial count. With
    // an initial count of 2, the three adds give counts 3, 4 and 5 and positions 3, 4 and 5.
    const std::int32_t initial = collection.get("Count").int32();
    const std::string names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        Variant added = c.add(collection, names[i]);
        EXPECT_EQ(added.get(c.nameMember).string(), names[i]);
        EXPECT_EQ(collection.get("Count").int32(), initial + i + 1);
        EXPECT_EQ(collection.call("Item", {initial + i + 1}).get(c.nameMember).string(), names[i]);
    }
    // The order is the stored one: another connection reads it back alike.
    Variant again = c.reach(login("alice"));
    ASSERT_EQ(again.get("Count").int32(), initial + 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.call("Item", {initial + i + 1}).get(c.nameMember).string(), names[i]);
}

TEST_P(CollectionTest, ItemTakesIndexByValueByReferenceAndInVariantReference)
{
    const CollectionCase &c = testCase();
    Variant collection = c.reach(login("alice"));
    c.add(collection, "one");
    c.add(collection, "two");
    // The count is the position of the last item, "two"; one less is "one". The two are passed as
    // an int by reference and as a Variant by reference.
    std::int32_t byRef = collection.get("Count").int32();
    Variant inVariant(byRef - 1);
    EXPECT_EQ(collection.call("Item", {Variant::byRef(byRef)}).get(c.nameMember).string(), "two");
    EXPECT_EQ(collection.call("Item", {Variant::byRef(inVariant)}).get(c.nameMember).string(), "one");
}

TEST_P(CollectionTest, ItemOutsideTheCollectionFailsWithDescription)
{
    const CollectionCase &c = testCase();
    Variant collection = c.reach(login("alice"));
    c.add(collection, "only");
    const std::int32_t count = collection.get("Count").int32();
    // Positions start at 1, so 0 and -1 fall below the range and count + 1 falls just above it.
    // Each message must name the noun, the index and the count.
    for (std::int32_t index : {0, -1, count + 1}) {
        SCOPED_TRACE(index);
        const std::string text = failure([&] { collection.call("Item", {index}); });
        EXPECT_THAT(text, HasSubstr("There is no " + std::string(c.itemNoun) + " " + std::to_string(index)));
        EXPECT_THAT(text, HasSubstr("holds " + std::to_string(count)));
    }
}

// Every pairing of backend and case becomes its own test, named by BackendCaseNamer.
INSTANTIATE_TEST_SUITE_P(Server, CollectionTest, ::testing::Combine(AllBackends, ::testing::ValuesIn(Cases)),
                         BackendCaseNamer());

} // namespace
} // namespace collab::tests
