/*
 * Checks how fetched objects see changes. A collection keeps the state it had when fetched, and so
 * do the entries taken from it, while another connection's changes show only in a fresh fetch.
 * Changes made through the same connection reach objects fetched before at once. Writes through an
 * old snapshot fail after another connection deleted the row, while reads keep answering from the
 * snapshot.
 */
#include "ServerTest.h"

#include <gmock/gmock.h>

namespace collab::tests {
namespace {

using automation::Variant;

class SnapshotTest : public BackendTest {
protected:
    // alice's personal book with one entry "First" holding Phone = "old".
    void SetUp() override
    {
        BackendTest::SetUp();
        // Seeding stops if the base setup skipped the backend or failed fatally, so no login runs
        // on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        Variant entry = personalBook(login("alice")).get("AddressBookEntries").call("Add", {"First"});
        entry.get("Fields").call("Add", {"Phone", 1, "old"});
    }
};

TEST_P(SnapshotTest, FetchedCollectionKeepsItsStateWhileAFreshFetchSeesOtherConnectionsChanges)
{
    Variant book = personalBook(login("alice"));
    Variant entries = book.get("AddressBookEntries");
    Variant entry = entries.call("Item", {1});

    // A second login is a separate connection, whose changes the snapshots above must not see.
    Variant other = personalBook(login("alice")).get("AddressBookEntries");
    other.call("Add", {"Second"});
    other.call("Item", {1}).get("Fields").call("Item", {1}).put("Value", "new");

    EXPECT_EQ(entries.get("Count").int32(), 1);
    EXPECT_EQ(entries.call("Item", {1}).get("Fields").call("Item", {1}).get("Value").string(), "old");
    // An entry of the old collection shows the same state as the rest of it.
    EXPECT_EQ(entry.get("Fields").call("Item", {1}).get("Value").string(), "old");

    // Asking the book again gives a new snapshot with both entries and the changed value.
    Variant fresh = book.get("AddressBookEntries");
    ASSERT_EQ(fresh.get("Count").int32(), 2);
    EXPECT_EQ(fresh.call("Item", {2}).get("DisplayName").string(), "Second");
    EXPECT_EQ(fresh.call("Item", {1}).get("Fields").call("Item", {1}).get("Value").string(), "new");
}

TEST_P(SnapshotTest, OwnChangesAreSeenAtOnceByObjectsFetchedBefore)
{
    Variant book = personalBook(login("alice"));
    Variant entries = book.get("AddressBookEntries");
    Variant entry = entries.call("Item", {1});
    Variant fields = entry.get("Fields");
    Variant phone = fields.call("Item", {1});

    // Changes made through other references of the same connection.
    book.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Item", {1}).put("Value", "mine");
    EXPECT_EQ(phone.get("Value").string(), "mine");

    book.get("AddressBookEntries").call("Item", {1}).get("Fields").call("Add", {"Phone", 1, "second phone"});
    EXPECT_EQ(fields.get("Count").int32(), 2);
    EXPECT_EQ(entry.get("Fields").call("Item", {2}).get("Value").string(), "second phone");

    book.get("AddressBookEntries").call("Add", {"Second"});
    ASSERT_EQ(entries.get("Count").int32(), 2);
    // Deleting index 1 shifts "Second" from index 2 to index 1 in the same collection object.
    entries.call("Item", {1}).invoke("Delete");
    ASSERT_EQ(entries.get("Count").int32(), 1);
    EXPECT_EQ(entries.call("Item", {1}).get("DisplayName").string(), "Second");
}

TEST_P(SnapshotTest, WritesThroughAnOldSnapshotDetectAnotherConnectionsDelete)
{
    Variant phone = personalBook(login("alice")).get("AddressBookEntries").call("Item", {1});
    Variant field = phone.get("Fields").call("Item", {1});
    personalBook(login("alice")).get("AddressBookEntries").call("Item", {1}).invoke("Delete");

    EXPECT_EQ(field.get("Value").string(), "old"); // reads still answer from the snapshot
    // The put and the Add are writes, which check the row and fail once it is gone, unlike the
    // read just above.
    EXPECT_THAT(failure([&] { field.put("Value", "lost"); }), ::testing::HasSubstr("no longer exists"));
    EXPECT_THAT(failure([&] { phone.get("Fields").call("Add", {"X", 1, "lost"}); }),
                ::testing::HasSubstr("no longer exists"));
    EXPECT_EQ(personalBook(login("alice")).get("AddressBookEntries").get("Count").int32(), 0);
}

INSTANTIATE_TEST_SUITE_P(Server, SnapshotTest, AllBackends, BackendNamer());

} // namespace
} // namespace collab::tests
