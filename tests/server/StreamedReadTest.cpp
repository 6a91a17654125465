// Large books are read on a connection and thread of their own while their
// first entries are walked, on either store. The reads here are made "large" by options
// (from one entry, in chunks of three), so that every chunk edge is walked on
// a small book.
#include "ServerTest.h"

#include "automation/Conversions.h"
#include "backend/Backends.h"
#include "sqlite/Database.h"
#include "store/Batch.h"
#include "store/Store.h"
#include "store/StoreOptions.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

class StreamedReadTest : public ServerTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }

    // Chunks of three: books of 1 to 7 entries end inside, at and past a
    // chunk's edge.
    store::StoreOptions streamedOptions() const
    {
        store::StoreOptions options = storeOptions();
        options.streamedReads = {1, 3};
        return options;
    }

    // Books "B0" to "B7" of alice, book Bn with n entries E1..En, entry Ei
    // with fields A=i and B=i+100 (entry 0's fields none). One transaction.
    void fillBooks()
    {
        store::Store store(backend::openBackend(storeOptions()));
        const std::int64_t account = store.login(user("alice")).id;
        store::Batch batch(store);
        for (int n = 0; n <= 7; ++n) {
            const std::int64_t book = store.addBook(account, "B" + std::to_string(n)).id;
            for (int i = 1; i <= n; ++i) {
                const std::int64_t entry = store.addEntry(book, "E" + std::to_string(i)).id;
                store.addField(entry, "A", 1, std::to_string(i));
                store.addField(entry, "B", 1, std::to_string(i + 100));
            }
        }
        batch.commit();
    }

    static Variant bookNamed(const Variant &account, const std::string &name)
    {
        const Variant books = account.get("AddressBooks");
        for (int i = 1; i <= automation::toInt32(books.get("Count")); ++i) {
            Variant book = books.call("Item", {i});
            if (automation::toText(book.get("Name")) == name)
                return book;
        }
        ADD_FAILURE() << "no book " << name;
        return {};
    }
};

TEST_P(StreamedReadTest, BooksOfEverySizeWalkAsWhenReadWhole)
{
    fillBooks();
    const Variant whole = login("alice");
    const Variant streamed = login(streamedOptions(), "alice");
    for (int n = 0; n <= 7; ++n) {
        const std::string name = "B" + std::to_string(n);
        const auto expected = walk(bookNamed(whole, name).get("AddressBookEntries"));
        ASSERT_EQ(expected.size(), std::size_t(n));
        EXPECT_EQ(walk(bookNamed(streamed, name).get("AddressBookEntries")), expected) << name;
    }
    // Walked backwards too: an entry of a later chunk first.
    const Variant entries = bookNamed(streamed, "B7").get("AddressBookEntries");
    EXPECT_EQ(automation::toText(entries.call("Item", {7}).get("DisplayName")), "E7");
    EXPECT_EQ(automation::toText(entries.call("Item", {1}).get("DisplayName")), "E1");
}

TEST_P(StreamedReadTest, HeldEntriesStayAsReadWhileAnotherProgramChangesTheBook)
{
    fillBooks();
    const Variant entries = bookNamed(login(streamedOptions(), "alice"), "B7").get("AddressBookEntries");
    ASSERT_EQ(automation::toInt32(entries.get("Count")), 7); // the read has begun

    // Another program deletes the last entry and adds two.
    {
        store::Store theirs(backend::openBackend(storeOptions()));
        const auto book = theirs.books(theirs.login(user("alice")).id);
        const auto b7 = std::find_if(book.begin(), book.end(), [](const auto &b) { return b.name == "B7"; });
        ASSERT_NE(b7, book.end());
        const auto now = theirs.entries(b7->id);
        theirs.deleteEntry(now->entryId(6));
        theirs.addEntry(b7->id, "New 1");
        theirs.addEntry(b7->id, "New 2");
    }

    const auto held = walk(entries);
    ASSERT_EQ(held.size(), 7u);
    EXPECT_EQ(held.back(), "E7: A=7 B=107");
    const auto fresh = walk(bookNamed(login(streamedOptions(), "alice"), "B7").get("AddressBookEntries"));
    ASSERT_EQ(fresh.size(), 8u);
    EXPECT_EQ(fresh.back(), "New 2:");
}

// Damage the SQLite store can hold (the fields of an entry are packed there).
class SqliteStreamedReadTest : public StreamedReadTest {};

TEST_P(SqliteStreamedReadTest, DamagedEntryFailsItsChunkClearlyAndSparesTheEarlierOnes)
{
    fillBooks();
    {
        sqlite::Database db(storePath(), sqlite::Database::Access::ReadWrite);
        db.exec("UPDATE entry SET fields = x'0580' WHERE display_name = 'E5' AND book_id = "
                "(SELECT id FROM book WHERE name = 'B7')");
    }
    const Variant entries = bookNamed(login(streamedOptions(), "alice"), "B7").get("AddressBookEntries");
    EXPECT_EQ(automation::toInt32(entries.get("Count")), 7);
    EXPECT_EQ(automation::toText(entries.call("Item", {3}).get("DisplayName")), "E3");
    // Entries 4 to 6 share the damaged chunk; so does every later one.
    for (int i : {4, 5, 7})
        EXPECT_THAT(failure([&] { entries.call("Item", {i}); }),
                    HasSubstr("the store is damaged (the fields of an entry cannot be read)"))
            << "entry " << i;
}

TEST_P(StreamedReadTest, BatchSeesItsOwnUncommittedEntries)
{
    store::Store mine(backend::openBackend(streamedOptions()));
    const std::int64_t book = mine.addBook(mine.login(user("alice")).id, "Book").id;
    mine.addEntry(book, "Smith");
    {
        store::Batch batch(mine);
        mine.addEntry(book, "Jones");
        EXPECT_EQ(mine.bookEntries(book)->size(), 2u);
    }
    EXPECT_EQ(mine.bookEntries(book)->size(), 1u);
}

TEST_P(StreamedReadTest, StoreClosedWhileABookIsBeingReadEndsTheRead)
{
    {
        store::Store store(backend::openBackend(storeOptions()));
        const std::int64_t book = store.addBook(store.login(user("alice")).id, "Big").id;
        store::Batch batch(store);
        for (int i = 0; i < 3000; ++i)
            store.addField(store.addEntry(book, "E").id, "A", 1, "x");
        batch.commit();
    }
    store::StoreOptions options = storeOptions();
    options.streamedReads = {1, 1}; // a chunk per entry: the read is still going on when the store goes
    for (int round = 0; round < 3; ++round) {
        const Variant entries = bookNamed(login(options, "alice"), "Big").get("AddressBookEntries");
        EXPECT_EQ(automation::toInt32(entries.get("Count")), 3000);
        // Dropping the last reference closes the store; the test ends only if
        // the reader stopped.
    }
}

INSTANTIATE_TEST_SUITE_P(Server, StreamedReadTest, AllBackends, BackendNamer());
INSTANTIATE_TEST_SUITE_P(Server, SqliteStreamedReadTest, ::testing::Values(Backend::Sqlite), BackendNamer());

} // namespace
} // namespace collab::tests
