/*
 * Tests how an entries collection held on one connection reacts to writes made through it, through
 * a fresh fetch on the same connection, and through another connection. HeldBook fills alice's
 * personal book in SetUp and provides changeElsewhere and phoneOf; FieldWrite rows describe three
 * kinds of field write made in rounds, with the state each round must leave. The tests expect this
 * connection's own writes to show at once in every held object. Another connection's changes show
 * only once this connection changes the entry list or writes to that entry again, which makes it
 * read them anew.
 */
#include "ServerTest.h"

#include <gmock/gmock.h>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

// The number of entries SetUp adds; the tests expect the personal book to hold exactly these
// afterwards.
constexpr std::int32_t Entries = 3;

std::string numbered(const std::string &prefix, std::int32_t i)
{
    return prefix + "-" + std::to_string(i);
}

// alice's personal book with entries E-1..E-3, each holding Phone = p-i and
// Mobile = m-i. Another connection changes the book while one is held, so a
// test sees whether the held collection read it again.
template <typename Base>
class HeldBook : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // A skipped test or a fatal failure in the base setup leaves nothing to fill.
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        // Each entry gets Phone at field position 1 and Mobile at position 2. phoneOf and the
        // FieldWrite checks rely on that order.
        Variant entries = ServerTest::personalBook(this->login("alice")).get("AddressBookEntries");
        for (std::int32_t i = 1; i <= Entries; ++i) {
            Variant fields = entries.call("Add", {numbered("E", i)}).get("Fields");
            fields.call("Add", {"Phone", 1, numbered("p", i)});
            fields.call("Add", {"Mobile", 1, numbered("m", i)});
        }
    }

    // Through a connection of its own: a new entry, and entry 3's Phone.
    void changeElsewhere() const
    {
        Variant theirs = ServerTest::personalBook(this->login("alice")).get("AddressBookEntries");
        theirs.call("Add", {"Theirs"});
        // Field 1 of entry 3 is its Phone, so p-3 becomes "theirs", and the first connection sees
        // it only after reading the list again.
        theirs.call("Item", {3}).get("Fields").call("Item", {1}).put("Value", "theirs");
    }

    // Field 1 of entry i, which is the Phone field in the order SetUp added them.
    static Variant phoneOf(const Variant &entries, std::int32_t i)
    {
        return entries.call("Item", {i}).get("Fields").call("Item", {1});
    }
};

using HeldCollectionTest = HeldBook<BackendTest>;

// One kind of write to an entry's fields, made in rounds, and what the
// entry's fields hold after `round` of them.
struct FieldWrite {
    const char *label;
    void (*write)(const Variant &fields, std::int32_t entry, int round);
    void (*expect)(const Variant &fields, std::int32_t entry, int round);
};

// roundValue(2, 1) gives "r1-2".
std::string roundValue(std::int32_t entry, int round)
{
    return numbered("r" + std::to_string(round), entry);
}

// AddField appends a Note each round, so after round r there are 2 + r fields, with the newest at
// 2 + r. PutValue overwrites Phone and leaves Mobile at m-i. DeleteField removes field 1 each
// round, so round 1 leaves Mobile alone and round 2 leaves nothing.
const FieldWrite Writes[] = {
    {"AddField",
     [](const Variant &fields, std::int32_t entry, int round) {
         fields.call("Add", {"Note", 1, roundValue(entry, round)});
     },
     [](const Variant &fields, std::int32_t entry, int round) {
         ASSERT_EQ(fields.get("Count").int32(), 2 + round);
         EXPECT_EQ(fields.call("Item", {2 + round}).get("Value").string(), roundValue(entry, round));
     }},
    {"PutValue",
     [](const Variant &fields, std::int32_t entry, int round) {
         fields.call("Item", {1}).put("Value", roundValue(entry, round));
     },
     [](const Variant &fields, std::int32_t entry, int round) {
         ASSERT_EQ(fields.get("Count").int32(), 2);
         EXPECT_EQ(fields.call("Item", {1}).get("Value").string(), roundValue(entry, round));
         EXPECT_EQ(fields.call("Item", {2}).get("Value").string(), numbered("m", entry));
     }},
    {"DeleteField", [](const Variant &fields, std::int32_t, int) { fields.call("Item", {1}).invoke("Delete"); },
     [](const Variant &fields, std::int32_t, int round) {
         ASSERT_EQ(fields.get("Count").int32(), 2 - round);
         if (round == 1) {
             EXPECT_EQ(fields.call("Item", {1}).get("Name").string(), "Mobile");
         }
     }},
};

void PrintTo(const FieldWrite &w, std::ostream *out)
{
    *out << w.label;
}

using HeldCollectionWriteTest = HeldBook<BackendCaseTest<FieldWrite>>;

TEST_P(HeldCollectionWriteTest, WritesToEntriesAreSeenAtOnceAndLeaveTheRestOfTheSnapshot)
{
    const FieldWrite &w = testCase();
    Variant book = personalBook(login("alice"));
    Variant entries = book.get("AddressBookEntries");
    // Held from before the writes.
    Variant firstFields = entries.call("Item", {1}).get("Fields");
    Variant second = entries.call("Item", {2});
    changeElsewhere();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Entry 1 through the held collection, entry 2 through a fresh fetch
        // of the same connection.
        w.write(entries.call("Item", {1}).get("Fields"), 1, round);
        w.write(book.get("AddressBookEntries").call("Item", {2}).get("Fields"), 2, round);

        for (std::int32_t i : {1, 2}) {
            SCOPED_TRACE(i);
            w.expect(entries.call("Item", {i}).get("Fields"), i, round);
        }
        w.expect(firstFields, 1, round);
        w.expect(second.get("Fields"), 2, round);
        // Untouched by this connection: still as fetched.
        EXPECT_EQ(entries.get("Count").int32(), Entries);
        EXPECT_EQ(phoneOf(entries, 3).get("Value").string(), "p-3");
    }
}

INSTANTIATE_TEST_SUITE_P(Server, HeldCollectionWriteTest, ::testing::Combine(AllBackends, ::testing::ValuesIn(Writes)),
                         BackendCaseNamer());

TEST_P(HeldCollectionTest, AddedAndDeletedEntriesShowInAHeldCollectionWithEarlierWritesKept)
{
    Variant book = personalBook(login("alice"));
    Variant entries = book.get("AddressBookEntries");
    Variant first = entries.call("Item", {1});
    // This write comes before the other connection's change, and must survive the list being read
    // again.
    phoneOf(entries, 2).put("Value", "mine-2");
    ASSERT_EQ(phoneOf(entries, 2).get("Value").string(), "mine-2");
    changeElsewhere();

    // Positions shift: nothing read for entry 2 may stay at position 2.
    first.invoke("Delete");
    ASSERT_EQ(entries.get("Count").int32(), Entries); // 3 left, one of them added elsewhere
    EXPECT_EQ(entries.call("Item", {1}).get("DisplayName").string(), "E-2");
    // The value written for E-2 moved with it to position 1.
    EXPECT_EQ(phoneOf(entries, 1).get("Value").string(), "mine-2");
    EXPECT_EQ(entries.call("Item", {2}).get("DisplayName").string(), "E-3");
    EXPECT_EQ(phoneOf(entries, 2).get("Value").string(), "theirs"); // the list was read again

    // Adding through a fresh fetch on the same connection shows up in the held collection at
    // position 4.
    book.get("AddressBookEntries").call("Add", {"Mine"});
    ASSERT_EQ(entries.get("Count").int32(), Entries + 1);
    EXPECT_EQ(entries.call("Item", {Entries + 1}).get("DisplayName").string(), "Mine");
    // A later write still lands on E-2 and leaves the new entry at the end.
    phoneOf(entries, 1).put("Value", "mine-again");
    EXPECT_EQ(phoneOf(entries, 1).get("Value").string(), "mine-again");
    EXPECT_EQ(entries.call("Item", {Entries + 1}).get("DisplayName").string(), "Mine");
}

TEST_P(HeldCollectionTest, EntryReadAgainAfterAWriteIsServedFromMemoryUntilTheNextWrite)
{
    Variant entries = personalBook(login("alice")).get("AddressBookEntries");
    // A second connection, used to change entry 1's Mobile behind the first one's back.
    Variant theirs = personalBook(login("alice")).get("AddressBookEntries");
    auto mobileOf = [&](std::int32_t i) {
        return entries.call("Item", {i}).get("Fields").call("Item", {2}).get("Value").string();
    };
    phoneOf(entries, 1).put("Value", "mine");
    ASSERT_EQ(phoneOf(entries, 1).get("Value").string(), "mine");

    theirs.call("Item", {1}).get("Fields").call("Item", {2}).put("Value", "theirs");
    // Read twice, to show that the entry stays in memory and the other connection's value stays
    // hidden.
    EXPECT_EQ(mobileOf(1), "m-1");
    EXPECT_EQ(mobileOf(1), "m-1");

    phoneOf(entries, 1).put("Value", "mine again");
    EXPECT_EQ(phoneOf(entries, 1).get("Value").string(), "mine again");
    // The second write made the entry be read again, so the other connection's Mobile now shows.
    EXPECT_EQ(mobileOf(1), "theirs");

    // The same again for an entry already read again once.
    theirs.call("Item", {1}).get("Fields").call("Item", {2}).put("Value", "theirs later");
    // Until this connection writes again, the later change stays hidden.
    EXPECT_EQ(mobileOf(1), "theirs");
}

TEST_P(HeldCollectionTest, ObjectsOfAnEntryDeletedThroughAnotherReferenceFailOnUse)
{
    Variant book = personalBook(login("alice"));
    Variant entries = book.get("AddressBookEntries");
    Variant entry = entries.call("Item", {1});
    Variant fields = entry.get("Fields");
    Variant field = fields.call("Item", {1});
    // Each use goes through an object fetched before the delete.
    const std::pair<const char *, std::function<void()>> uses[] = {
        {"display name", [&] { entry.get("DisplayName"); }},
        {"entry fields", [&] { entry.get("Fields"); }},
        {"field count", [&] { fields.get("Count"); }},
        {"field item", [&] { fields.call("Item", {1}); }},
        {"add field", [&] { fields.call("Add", {"Late", 1, "x"}); }},
        {"field name", [&] { field.get("Name"); }},
        {"read value", [&] { field.get("Value"); }},
        {"write value", [&] { field.put("Value", "late"); }},
        {"delete again", [&] { entry.invoke("Delete"); }},
    };
    // The delete goes through a fresh fetch, not through the held entry.
    book.get("AddressBookEntries").call("Item", {1}).invoke("Delete");
    for (const auto &[label, use] : uses) {
        SCOPED_TRACE(label);
        EXPECT_THAT(failure(use), HasSubstr("no longer exists"));
    }
    // The others stay usable.
    ASSERT_EQ(entries.get("Count").int32(), Entries - 1);
    // E-2 moved up to position 1, so its phone is now read there.
    EXPECT_EQ(phoneOf(entries, 1).get("Value").string(), "p-2");
}

// Runs the held collection tests once for each backend, named by BackendNamer.
INSTANTIATE_TEST_SUITE_P(Server, HeldCollectionTest, AllBackends, BackendNamer());

} // namespace
} // namespace collab::tests
