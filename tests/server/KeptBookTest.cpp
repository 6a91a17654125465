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

#include <functional>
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
    const Variant mine = login(options(), "alice");
    const Variant theirs = login(options(), "alice");
    const auto fetch = [](const Variant &account) { return personalBook(account).get("AddressBookEntries"); };
    const auto entryNamed = [](const Variant &entries, const std::string &name) {
        for (int i = 1; i <= automation::toInt32(entries.get("Count")); ++i) {
            Variant entry = entries.call("Item", {i});
            if (automation::toText(entry.get("DisplayName")) == name)
                return entry;
        }
        ADD_FAILURE() << "no entry " << name;
        return Variant();
    };
    for (const char *name : {"Adams", "Baker", "Clark", "Davis"})
        fetch(mine).call("Add", {name}).get("Fields").call("Add", {"Phone", 1, std::string(name) + " 1"});

    struct Step {
        const char *label;
        std::function<void()> change;
    };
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
             fetch(mine).call("Add", {"Gone"});
             entryNamed(fetch(mine), "Gone").invoke("Delete", {});
         }},
        {"an entry added by another program", [&] { fetch(theirs).call("Add", {"Fisher"}); }},
        {"a value changed by another program",
         [&] { entryNamed(fetch(theirs), "Davis").get("Fields").call("Item", {1}).put("Value", "D 2"); }},
        {"an entry added here, one deleted by another program",
         [&] {
             fetch(mine).call("Add", {"Grant"});
             entryNamed(fetch(theirs), "Adams").invoke("Delete", {});
         }},
        {"a field added by another program",
         [&] { entryNamed(fetch(theirs), "Grant").get("Fields").call("Add", {"Phone", 1, "G"}); }},
        {"an entry added here after all that", [&] { fetch(mine).call("Add", {"Hughes"}); }},
    };
    for (const Step &step : steps) {
        step.change();
        const auto expected = walk(fetch(login(options(), "alice")));
        EXPECT_EQ(walk(fetch(mine)), expected) << "after " << step.label;
    }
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
    for (int i = 1; i <= 6; ++i)
        fetch().call("Add", {"E" + std::to_string(i)});
    const Variant held = fetch();
    for (int round = 1; round <= int(store::BookCache::MostChanges) / 6 + 2; ++round)
        for (int i = 1; i <= 6; ++i)
            held.call("Item", {i}).get("Fields").call("Add", {"R" + std::to_string(round), 1, "v"});
    const auto shown = walk(fetch());
    EXPECT_EQ(shown, walk(personalBook(login(options(), "alice")).get("AddressBookEntries")));
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_THAT(shown.back(), ::testing::StartsWith("E6: R1=v R2=v"));
}

TEST_P(KeptBookTest, AnUnchangedBookIsNotReadAgain)
{
    store::Store mine(backend::openBackend(options()));
    const std::int64_t book = mine.addBook(mine.login(user("alice")).id, "Book").id;
    mine.addField(mine.addEntry(book, "Smith").id, "Last Name", 1, "Smith");

    const store::BookSnapshot first = mine.bookSnapshot(book);
    first.entries->at(0); // the whole read is done
    const store::BookSnapshot again = mine.bookSnapshot(book);
    EXPECT_EQ(again.entries, first.entries);
    EXPECT_EQ(again.sequence, first.sequence);

    // Another connection's change of another book leaves this one's version
    // where the store keeps versions per book; either way it shows right.
    {
        store::Store theirs(backend::openBackend(options()));
        theirs.addEntry(theirs.addBook(theirs.login(user("alice")).id, "Other").id, "Jones");
    }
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
        store::Batch batch(mine);
        mine.addEntry(book, "Brown");
        EXPECT_EQ(mine.bookSnapshot(book).entries->size(), 2u);
    }
    const store::BookSnapshot after = mine.bookSnapshot(book);
    ASSERT_EQ(after.entries->size(), 1u);
    EXPECT_EQ(after.entries->at(0).displayName(), "Smith");
}

INSTANTIATE_TEST_SUITE_P(Server, KeptBookTest,
                         ::testing::Combine(AllBackends, ::testing::Values(ReadCase{"Whole", false},
                                                                           ReadCase{"Streamed", true})),
                         BackendCaseNamer());

// The cache alone, on snapshots made here.
class BookCacheTest : public ::testing::Test {
protected:
    static store::BookRead readOf(std::initializer_list<std::int64_t> ids, std::int64_t others = 0)
    {
        store::EntrySnapshot::Builder builder;
        for (const std::int64_t id : ids) {
            builder.addEntry(id, "E" + std::to_string(id));
            builder.addField(id * 10, "A", 1, std::to_string(id));
        }
        return store::BookRead{store::BookEntries::whole(std::make_shared<const store::EntrySnapshot>(builder.finish())),
                               store::BookVersion{0, others}};
    }
    static std::vector<std::int64_t> ids(const store::BookEntries &entries)
    {
        std::vector<std::int64_t> result;
        for (std::size_t i = 0; i < entries.size(); ++i)
            result.push_back(entries.at(i).id());
        return result;
    }
};

TEST_F(BookCacheTest, OwnAdditionsAndDeletionsAreAppliedOnce)
{
    store::BookCache cache;
    cache.keep(7, readOf({1, 2, 3}), 5);
    cache.entryAdded(7, store::EntryRecord{4, "E4", {}});
    cache.entryDeleted(2);
    cache.entryAdded(8, store::EntryRecord{9, "Elsewhere", {}}); // a book not kept
    cache.entryAdded(7, store::EntryRecord{5, "E5", {}});
    cache.entryDeleted(5); // added and deleted since: never shown

    ASSERT_EQ(cache.version(7, 0), (store::BookVersion{0, 0}));
    const auto applied = cache.snapshot(7);
    ASSERT_TRUE(applied);
    EXPECT_EQ(ids(*applied->entries), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(applied->sequence, 5u) << "changed entries are still told from the read's sequence";
    EXPECT_EQ(applied->entries->at(0).fields().size(), 1u) << "fields come along";
    EXPECT_EQ(cache.snapshot(7)->entries, applied->entries) << "applied once, then kept";
    EXPECT_FALSE(cache.version(8, 0)) << "a book never kept";
}

TEST_F(BookCacheTest, AnEntryAReadAlreadyHoldsIsNotAddedTwice)
{
    store::BookCache cache;
    cache.keep(7, readOf({1, 2}), 5);
    cache.entryAdded(7, store::EntryRecord{2, "E2", {}});
    EXPECT_EQ(ids(*cache.snapshot(7)->entries), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(BookCacheTest, WhatEndsAKeptSnapshot)
{
    struct Case {
        const char *label;
        std::function<void(store::BookCache &)> after;
        std::uint64_t allMoved;
    };
    const Case cases[] = {
        {"every counter moved after the read", [](store::BookCache &) {}, 6},
        {"too many own changes since",
         [](store::BookCache &cache) {
             for (std::uint64_t i = 0; i <= store::BookCache::MostChanges; ++i)
                 cache.entryChanged();
         },
         0},
        {"forgotten", [](store::BookCache &cache) { cache.forget(7); }, 0},
        {"a read without a version", [](store::BookCache &cache) { cache.keep(7, {readOf({1}).entries, {}}, 9); }, 0},
        {"more books kept since than are kept at once",
         [](store::BookCache &cache) {
             for (std::int64_t book = 100; book < 100 + std::int64_t(store::BookCache::MostBooks); ++book)
                 cache.keep(book, readOf({book}), 9);
         },
         0},
    };
    for (const Case &c : cases) {
        store::BookCache cache;
        cache.keep(7, readOf({1, 2}), 5);
        c.after(cache);
        EXPECT_FALSE(cache.version(7, c.allMoved)) << c.label;
    }
    store::BookCache kept;
    kept.keep(7, readOf({1, 2}), 5);
    kept.entryChanged();
    EXPECT_TRUE(kept.version(7, 5)) << "a move of every counter before the read, and a few own changes, keep it";
}

} // namespace
} // namespace collab::tests
