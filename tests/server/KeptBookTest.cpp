// A session keeps the last snapshot of the books it read and, on a fetch
// afresh, reads a book again only when another program changed it since;
// its own changes it applies itself. Whatever it keeps, a fetch afresh must
// show what a new session reads.
#include "ServerTest.h"

#include "automation/Conversions.h"
#include "backend/Backends.h"
#include "store/Batch.h"
#include "store/BookCache.h"
#include "store/EntrySnapshot.h"
#include "store/Store.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace collab::tests {
namespace {

using automation::Variant;

struct ReadCase {
    const char *label;
    bool streamed; // large books read on a connection of their own, in chunks
};

void PrintTo(const ReadCase &read, std::ostream *out)
{
    *out << read.label;
}

class KeptBookTest : public BackendCaseTest<ReadCase> {
protected:
    store::StoreOptions options() const
    {
        store::StoreOptions options = storeOptions();
        if (testCase().streamed)
            options.streamedReads = {1, 3};
        return options;
    }
};

// One session makes changes, another program makes others; after each, the
// first session's fetch afresh shows what a new session reads.
TEST_P(KeptBookTest, AFetchAfreshShowsWhatANewSessionReads)
{
    // Both logins are the same person: mine is the session whose kept snapshots are under test,
    // and theirs stands in for another program changing the same books.
    const Variant mine = login(options(), "alice");
    const Variant theirs = login(options(), "alice");
    // Each call fetches the personal book's entries afresh. That is the moment a kept snapshot is
    // either served with its own changes applied or read again.
    const auto fetch = [](const Variant &account) { return personalBook(account).get("AddressBookEntries"); };
    const auto entryNamed = [](const Variant &entries, const std::string &name) {
        // Items are indexed from 1 up to Count. The search is linear and returns the first entry
        // whose display name matches.
        for (int i = 1; i <= automation::toInt32(entries.get("Count")); ++i) {
            Variant entry = entries.call("Item", {i});
            if (automation::toText(entry.get("DisplayName")) == name)
                return entry;
        }
        // Records the failure but still returns an empty Variant, so the step goes on and the
        // later comparison shows what differs.
        ADD_FAILURE() << "no entry " << name;
        return Variant();
    };
    // Seeds four entries before any comparison, each with one Phone field whose value is its name
    // followed by " 1".
    for (const char *name : {"Adams", "Baker", "Clark", "Davis"})
        fetch(mine).call("Add", {name}).get("Fields").call("Add", {"Phone", 1, std::string(name) + " 1"});

    // One labelled change. The steps run in order and each one builds on the store the earlier
    // steps left.
    struct Step {
        const char *label;
        std::function<void()> change;
    };
    // Own changes come first, then changes by theirs, then mixed steps, so the kept snapshot meets
    // each kind of change on a book it already holds.
    const Step steps[] = {
        {"nothing changed", [] {}},
        {"an entry added here", [&] { fetch(mine).call("Add", {"Evans"}); }},
        {"a field added here", [&] { entryNamed(fetch(mine), "Evans").get("Fields").call("Add", {"Phone", 1, "E"}); }},
        {"a value changed here",
         [&] { entryNamed(fetch(mine), "Adams").get("Fields").call("Item", {1}).put("Value", "A 2"); }},
        {"an entry deleted here", [&] { entryNamed(fetch(mine), "Baker").invoke("Delete", {}); }},
        {"a field deleted here", [&] { entryNamed(fetch(mine), "Clark").get("Fields").call("Item", {1}).invoke("Delete", {}); }},
        {"an entry added and deleted here",
         [&] {
             // Adds and deletes within one step, so a correct fetch afresh never shows Gone.
             fetch(mine).call("Add", {"Gone"});
             entryNamed(fetch(mine), "Gone").invoke("Delete", {});
         }},
        {"an entry added by another program", [&] { fetch(theirs).call("Add", {"Fisher"}); }},
        {"a value changed by another program",
         [&] { entryNamed(fetch(theirs), "Davis").get("Fields").call("Item", {1}).put("Value", "D 2"); }},
        {"an entry added here, one deleted by another program",
         [&] {
             // Mixes an addition of its own with another program's deletion in one step. The fetch
             // afresh must both apply its own addition and notice the other change.
             fetch(mine).call("Add", {"Grant"});
             entryNamed(fetch(theirs), "Adams").invoke("Delete", {});
         }},
        {"a field added by another program",
         [&] { entryNamed(fetch(theirs), "Grant").get("Fields").call("Add", {"Phone", 1, "G"}); }},
        {"an entry added here after all that", [&] { fetch(mine).call("Add", {"Hughes"}); }},
    };
    // The order is change first, then a new session's read, then mine's fetch. Taking the
    // expectation after the change is what makes it the reference.
    for (const Step &step : steps) {
        step.change();
        // A new login has nothing kept, so its read shows the store as it is, whatever mine keeps.
        const auto expected = walk(fetch(login(options(), "alice")));
        EXPECT_EQ(walk(fetch(mine)), expected) << "after " << step.label;
    }
    // Trace of the steps: Baker and Adams are deleted, and Clark lost his only field. Davis shows
    // the other program's D 2, and Evans and Grant carry the fields added to them. Fisher came
    // from the other program, Gone came and went, and Hughes came last, so six entries remain.
    EXPECT_THAT(walk(fetch(mine)),
                ::testing::ElementsAre("Clark:", "Davis: Phone=D 2", "Evans: Phone=E", "Fisher:", "Grant: Phone=G",
                                       "Hughes:"));
}

// Many changes of one's own since a book was read: it is read again, not
// each changed entry; whatever the path, what is shown is right.
TEST_P(KeptBookTest, ManyOwnChangesStillShowRight)
{
    const Variant mine = login(options(), "alice");
    const auto fetch = [&] { return personalBook(mine).get("AddressBookEntries"); };
    // Six entries, so each round below makes six own changes.
    for (int i = 1; i <= 6; ++i)
        fetch().call("Add", {"E" + std::to_string(i)});
    // A single entries object is held across all rounds, so the changes go through it rather than
    // through fresh fetches.
    const Variant held = fetch();
    // With M for MostChanges, the rounds make 6 × (⌊M/6⌋ + 2) changes, which is at least M + 7.
    // That is past the most own changes BookCache serves on a kept snapshot.
    for (int round = 1; round <= int(store::BookCache::MostChanges) / 6 + 2; ++round)
        for (int i = 1; i <= 6; ++i)
            held.call("Item", {i}).get("Fields").call("Add", {"R" + std::to_string(round), 1, "v"});
    // The one fetch afresh after all rounds. It is compared with a new session's read of the same
    // book.
    const auto shown = walk(fetch());
    EXPECT_EQ(shown, walk(personalBook(login(options(), "alice")).get("AddressBookEntries")));
    // Every change added a field and none added or removed an entry, so six entries remain.
    ASSERT_EQ(shown.size(), 6u);
    // Fields show in the order their rounds added them, so R1 comes before R2 on the last entry.
    EXPECT_THAT(shown.back(), ::testing::StartsWith("E6: R1=v R2=v"));
}

TEST_P(KeptBookTest, AnUnchangedBookIsNotReadAgain)
{
    // Works on the Store directly rather than through a session, so snapshots, their entry
    // pointers and their sequence can be compared.
    store::Store mine(backend::openBackend(options()));
    const std::int64_t book = mine.addBook(mine.login(user("alice")).id, "Book").id;
    mine.addField(mine.addEntry(book, "Smith").id, "Last Name", 1, "Smith");

    const store::BookSnapshot first = mine.bookSnapshot(book);
    // Reaching an entry makes sure the first read is complete before the book is asked for again.
    // Its chunks matter in the Streamed case.
    first.entries->at(0); // the whole read is done
    const store::BookSnapshot again = mine.bookSnapshot(book);
    // The same entries pointer means the kept snapshot was handed back and the book was not read
    // again.
    EXPECT_EQ(again.entries, first.entries);
    EXPECT_EQ(again.sequence, first.sequence);

    // Another connection's change of another book leaves this one's version
    // where the store keeps versions per book; either way it shows right.
    {
        // A second Store on a connection of its own. It is gone at the end of the block, before
        // mine reads again.
        store::Store theirs(backend::openBackend(options()));
        theirs.addEntry(theirs.addBook(theirs.login(user("alice")).id, "Other").id, "Jones");
    }
    // Whether or not the other book's change moved this book's version, the read must show Smith
    // alone.
    const store::BookSnapshot after = mine.bookSnapshot(book);
    ASSERT_EQ(after.entries->size(), 1u);
    EXPECT_EQ(after.entries->at(0).displayName(), "Smith");
}

// Inside a batch, changes not yet committed are seen all the same; after the
// batch is undone they are gone again, whatever was kept meanwhile.
TEST_P(KeptBookTest, ABatchUndoneLeavesNothingKept)
{
    store::Store mine(backend::openBackend(options()));
    const std::int64_t book = mine.addBook(mine.login(user("alice")).id, "Book").id;
    mine.addEntry(book, "Smith");
    ASSERT_EQ(mine.bookSnapshot(book).entries->size(), 1u);
    {
        // The batch lives for this block. No commit is called, so leaving the block undoes Brown.
        store::Batch batch(mine);
        mine.addEntry(book, "Brown");
        // Inside the batch the uncommitted Brown is already seen, so the snapshot holds two
        // entries.
        EXPECT_EQ(mine.bookSnapshot(book).entries->size(), 2u);
    }
    // Whatever was kept while the batch ran must not survive it: the next snapshot shows Smith
    // only.
    const store::BookSnapshot after = mine.bookSnapshot(book);
    ASSERT_EQ(after.entries->size(), 1u);
    EXPECT_EQ(after.entries->at(0).displayName(), "Smith");
}

// Each backend is run with whole and with streamed reads, and BackendCaseNamer names each pair.
INSTANTIATE_TEST_SUITE_P(Server, KeptBookTest,
                         ::testing::Combine(AllBackends, ::testing::Values(ReadCase{"Whole", false},
                                                                           ReadCase{"Streamed", true})),
                         BackendCaseNamer());

// The cache alone, on snapshots made here.
class BookCacheTest : public ::testing::Test {
protected:
    // A book of entries 1..count (count >= 1), each with one field.
    static store::BookRead bookOf(std::int64_t count, std::int64_t others = 0)
    {
        // Example: count 3 gives entries 1, 2 and 3, named E1 to E3, with fields 10, 20 and 30.
        // Each field is named A and holds its entry's id as text.
        store::EntrySnapshot::Builder builder;
        for (std::int64_t id = 1; id <= count; ++id) {
            builder.addEntry(id, "E" + std::to_string(id));
            builder.addField(id * 10, "A", 1, std::to_string(id));
        }
        // The entries go in as one immutable shared snapshot. `others` becomes the second member
        // of the book's version, and the first is always 0.
        return store::BookRead{store::BookEntries::whole(std::make_shared<const store::EntrySnapshot>(builder.finish())),
                               store::BookVersion{0, others}};
    }
    static std::vector<std::int64_t> ids(const store::BookEntries &entries)
    {
        std::vector<std::int64_t> result;
        // Ids come in the order the entries hold them, so tests check content and order together.
        for (std::size_t i = 0; i < entries.size(); ++i)
            result.push_back(entries.at(i).id());
        return result;
    }
    // Own changes a book of `count` entries may take and still be served.
    static std::int64_t changesServed(std::int64_t count)
    {
        // Example: at 4 × EntriesPerChange entries this is at most 4. A book with fewer entries
        // than EntriesPerChange is served no own change at all.
        return std::min<std::int64_t>(store::BookCache::MostChanges,
                                      count / std::int64_t(store::BookCache::EntriesPerChange));
    }
};

TEST_F(BookCacheTest, OwnAdditionsAndDeletionsAreAppliedOnce)
{
    // Four changes' worth of entries, so changesServed(size) is at most 4.
    const std::int64_t size = 4 * store::BookCache::EntriesPerChange;
    store::BookCache cache;
    // Book 7 is kept at sequence 5.
    cache.keep(7, bookOf(size), 5);
    cache.entryAdded(7, store::EntryRecord{1001, "E1001", {}});
    // A deletion names only the entry, so it counts against the cache whatever book the entry is
    // in.
    cache.entryDeleted(2);
    cache.entryAdded(8, store::EntryRecord{9, "Elsewhere", {}}); // a book not kept: a change all the same
    cache.entryAdded(7, store::EntryRecord{1002, "E1002", {}});
    cache.entryDeleted(1002); // added and deleted since: never shown

    // Five changes were recorded: two additions and a deletion for book 7, one addition for book 8
    // and the deletion of 1002. Five is more than the at most four this size allows.
    ASSERT_EQ(cache.version(7, 0), std::nullopt) << "five changes are too many for the book";
    // Keeping again replaces the snapshot and starts its count afresh, and the same changes are
    // then replayed.
    cache.keep(7, bookOf(size + 64), 5); // a larger book read at the same point
    cache.entryAdded(7, store::EntryRecord{1001, "E1001", {}});
    cache.entryDeleted(2);
    cache.entryAdded(7, store::EntryRecord{1002, "E1002", {}});
    cache.entryDeleted(1002);
    // With 64 more entries the five changes are served, and the version kept with the read comes
    // back.
    ASSERT_EQ(cache.version(7, 0), (store::BookVersion{0, 0}));
    const auto applied = cache.snapshot(7);
    ASSERT_TRUE(applied);
    // Expected ids: 1, then 3 up to size + 64 without the deleted 2, then the added 1001 last.
    // 1002 never shows.
    std::vector<std::int64_t> expected{1};
    for (std::int64_t id = 3; id <= size + 64; ++id)
        expected.push_back(id);
    expected.push_back(1001);
    EXPECT_EQ(ids(*applied->entries), expected);
    EXPECT_EQ(applied->sequence, 5u) << "changed entries are still told from the read's sequence";
    EXPECT_EQ(applied->entries->at(0).fields().size(), 1u) << "fields come along";
    // Asking again returns the same pointer, so the changes were applied once and the result was
    // kept.
    EXPECT_EQ(cache.snapshot(7)->entries, applied->entries) << "applied once, then kept";
    // Book 8 only had a change recorded and never a read kept, so it has no version.
    EXPECT_FALSE(cache.version(8, 0)) << "a book never kept";
}

TEST_F(BookCacheTest, AnEntryAReadAlreadyHoldsIsNotAddedTwice)
{
    store::BookCache cache;
    // A book of exactly EntriesPerChange entries is served one own change.
    cache.keep(7, bookOf(store::BookCache::EntriesPerChange), 5);
    // Entry 2 is already in the read, so adding it again must leave the count at EntriesPerChange.
    cache.entryAdded(7, store::EntryRecord{2, "E2", {}});
    ASSERT_TRUE(cache.version(7, 0));
    EXPECT_EQ(ids(*cache.snapshot(7)->entries).size(), store::BookCache::EntriesPerChange);
}

TEST_F(BookCacheTest, WhatEndsAKeptSnapshot)
{
    // large is EntriesPerChange × (MostChanges + 2), so changesServed(large) is MostChanges
    // itself. For this book the cap decides, not the size.
    const std::int64_t large = std::int64_t(store::BookCache::EntriesPerChange * (store::BookCache::MostChanges + 2));
    // Builds a step that records `count` own changes not tied to any entry.
    const auto changes = [](std::int64_t count) {
        return [count](store::BookCache &cache) {
            for (std::int64_t i = 0; i < count; ++i)
                cache.entryChanged();
        };
    };
    struct Case {
        const char *label;
        std::int64_t size;
        std::function<void(store::BookCache &)> after;
        // Passed to version(). The cases show that a read kept at sequence 5 is served for 0 or 5
        // but not for 6.
        std::uint64_t allMoved;
        bool served;
    };
    // Each case has its limit and the same limit plus one, so a limit that is off by one fails one
    // of the pair.
    const Case cases[] = {
        {"nothing since", 1, [](store::BookCache &) {}, 0, true},
        {"every counter moved before the read", 1, [](store::BookCache &) {}, 5, true},
        {"every counter moved after the read", large, [](store::BookCache &) {}, 6, false},
        {"as many own changes as a large book takes", large, changes(changesServed(large)), 0, true},
        {"one more own change than a large book takes", large, changes(changesServed(large) + 1), 0, false},
        {"as many own changes as a small book takes", 200, changes(changesServed(200)), 0, true},
        {"one more own change than a small book takes", 200, changes(changesServed(200) + 1), 0, false},
        {"forgotten", large, [](store::BookCache &cache) { cache.forget(7); }, 0, false},
        {"read again without a version", large,
         [](store::BookCache &cache) { cache.keep(7, {bookOf(1).entries, {}}, 9); }, 0, false},
        {"more books kept since than are kept at once", large,
         [](store::BookCache &cache) {
             // Keeping MostBooks further books pushes book 7 out.
             for (std::int64_t book = 100; book < 100 + std::int64_t(store::BookCache::MostBooks); ++book)
                 cache.keep(book, bookOf(1), 9);
         },
         0, false},
    };
    for (const Case &c : cases) {
        // A fresh cache per case, so no case sees another's keeps or changes.
        store::BookCache cache;
        cache.keep(7, bookOf(c.size), 5);
        c.after(cache);
        EXPECT_EQ(cache.version(7, c.allMoved).has_value(), c.served) << c.label;
    }
}

} // namespace
} // namespace collab::tests
