// A book's version on a shared PostgreSQL store moves for the changes others
// make and never for the connection's own, so that a program may keep the
// entries it read for as long as the version stays (store::BookVersion).
// The tests work on the backend itself, as the Store does.
#include "ServerTest.h"

#include "TestCluster.h"
#include "TestStores.h"
#include "backend/Backends.h"
#include "store/Backend.h"
#include "store/BookVersion.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"
#include "postgres/Connection.h"

#include <gmock/gmock.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace collab::tests {
namespace {

using store::BookRead;
using store::BookVersion;
using ::testing::HasSubstr;

// The rows every case starts from: alice's book "Versions" with Ann (Phone
// 1, Mail 2) and Ben (Phone 3), and the system address book with alice's and
// version_carol's entries.
struct Ids {
    std::int64_t book = 0, system = 0;
    std::int64_t ann = 0, ben = 0, annPhone = 0, annMail = 0, benPhone = 0;
    std::int64_t aliceDirectoryEntry = 0;
};

// "Display name: value, value | ..." in the book's order.
std::string describe(const store::BookEntries &entries)
{
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const store::EntryView entry = entries.at(i);
        text += (i ? " | " : "") + std::string(entry.displayName());
        const char *separator = ": ";
        for (const store::EntrySnapshot::Field &field : entry.fields()) {
            text += separator + std::string(entry.snapshot->value(field));
            separator = ", ";
        }
    }
    return text;
}

std::string storeFailure(const std::function<void()> &work)
{
    try {
        work();
    } catch (const store::StoreError &error) {
        return error.what();
    }
    return "(no failure)";
}

class BookVersionTest : public ServerTest {
protected:
    Backend backend() const override { return Backend::Postgres; }

    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Carol is in the system address book, for the tool to change.
        // Roles are the cluster's, and tests run side by side: the roles
        // the tool changes here are used nowhere else.
        TestStores::addPerson(database(), user("version_carol"));
        mine_ = open("alice");
        const std::int64_t account = mine_->login(user("alice")).id;
        ids_.system = mine_->systemBookId();
        ids_.book = mine_->addBook(account, "Versions").id;
        ids_.ann = mine_->addEntry(ids_.book, "Ann").id;
        ids_.annPhone = mine_->addField(ids_.ann, "Phone", 1, "1").id;
        ids_.annMail = mine_->addField(ids_.ann, "Mail", 1, "2").id;
        ids_.ben = mine_->addEntry(ids_.book, "Ben").id;
        ids_.benPhone = mine_->addField(ids_.ben, "Phone", 1, "3").id;
        const std::shared_ptr<const store::EntrySnapshot> directory = mine_->entries(ids_.system);
        for (std::size_t i = 0; i < directory->size(); ++i)
            if (directory->displayName(i) == "Name of alice")
                ids_.aliceDirectoryEntry = directory->entryId(i);
        ASSERT_NE(ids_.aliceDirectoryEntry, 0);
    }

    // A connection of the person's own, logged in, as a program makes it.
    std::unique_ptr<store::Backend> open(const std::string &role) const
    {
        TestStores::addPerson(database(), user(role));
        auto opened = backend::openBackend(store::StoreOptions{TestCluster::uri(database(), role), false, {}, {}});
        opened->login(user(role));
        return opened;
    }

    BookVersion versionOf(std::int64_t bookId) const
    {
        const BookRead read = mine_->readBook(bookId, std::nullopt);
        EXPECT_NE(read.entries, nullptr);
        EXPECT_TRUE(read.version.has_value());
        return read.version.value_or(BookVersion{});
    }

    // The book read again with the version known: unchanged, or changed and
    // then unchanged at the next look.
    void expectUnchanged(std::int64_t bookId, const BookVersion &known) const
    {
        const BookRead read = mine_->readBook(bookId, known);
        EXPECT_EQ(read.entries, nullptr);
        EXPECT_EQ(read.version, known);
        // A whole read answers the same version.
        EXPECT_EQ(mine_->readBook(bookId, std::nullopt).version, known);
    }
    std::string expectChanged(std::int64_t bookId, const BookVersion &known) const
    {
        const BookRead read = mine_->readBook(bookId, known);
        if (!read.entries || !read.version) {
            ADD_FAILURE() << "no entries or no version";
            return "";
        }
        EXPECT_NE(*read.version, known);
        const BookRead again = mine_->readBook(bookId, read.version);
        EXPECT_EQ(again.entries, nullptr);
        EXPECT_EQ(again.version, read.version);
        return describe(*read.entries);
    }

    std::unique_ptr<store::Backend> mine_;
    Ids ids_;
};

// Each case starts from the rows of Ids; `prepare` runs before this
// connection takes the versions, `change` after.
struct World {
    store::Backend &mine;
    store::Backend &theirs; // another program of alice's
    const Ids &ids;
    std::string database;
    std::function<void(const std::string &role)> addPerson; // as the tool does
};

enum class Book { Own, System };

struct VersionCase {
    const char *label;
    std::function<void(World &)> change;
    Book book;          // the book the change is in
    // That book as read after another's change; none: the version stays.
    std::optional<std::string> after;
    std::function<void(World &)> prepare = {};
};

void expectRefused(const std::function<void()> &change, const char *text)
{
    EXPECT_THAT(storeFailure(change), HasSubstr(text));
}

// A command sends its field changes without waiting for their answers.
void fieldsInACommand(store::Backend &backend, const Ids &ids)
{
    backend.commandBegan();
    backend.addField(ids.ann, "Fax", 1, "5");
    backend.addField(ids.ben, "Fax", 1, "6");
    backend.deleteField(ids.benPhone, ids.ben);
    backend.commandEnded();
}

// A person's entry in the system address book as the tool sets them up.
std::string listed(const std::string &role, const std::string &email = {})
{
    return "Name of " + role + ": " + role + ", Name of, " + role + ", " +
           (email.empty() ? role + "@example.org" : email);
}

const VersionCase VersionCases[] = {
    {"my entry added", [](World &w) { w.mine.addEntry(w.ids.book, "Cy"); }, Book::Own, std::nullopt},
    {"my entry with its fields deleted", [](World &w) { w.mine.deleteEntry(w.ids.ann); }, Book::Own, std::nullopt},
    {"my field added", [](World &w) { w.mine.addField(w.ids.ben, "Mail", 1, "4"); }, Book::Own, std::nullopt},
    {"my field changed", [](World &w) { w.mine.setFieldValue(w.ids.annPhone, "10"); }, Book::Own, std::nullopt},
    {"my field deleted", [](World &w) { w.mine.deleteField(w.ids.annMail, w.ids.ann); }, Book::Own, std::nullopt},
    {"my fields added and deleted in a command", [](World &w) { fieldsInACommand(w.mine, w.ids); }, Book::Own,
     std::nullopt},
    {"my field refused in the system book",
     [](World &w) {
         expectRefused([&] { w.mine.addField(w.ids.aliceDirectoryEntry, "Fax", 1, "x"); }, "system address book");
     },
     Book::System, std::nullopt},
    {"my field refused on an entry another program deleted",
     [](World &w) {
         expectRefused([&] { w.mine.addField(w.ids.ben, "Fax", 1, "x"); }, store::texts::GoneEntry);
     },
     Book::Own, std::nullopt, [](World &w) { w.theirs.deleteEntry(w.ids.ben); }},

    {"an entry added", [](World &w) { w.theirs.addEntry(w.ids.book, "Cy"); }, Book::Own, "Ann: 1, 2 | Ben: 3 | Cy"},
    {"an entry with its fields deleted", [](World &w) { w.theirs.deleteEntry(w.ids.ann); }, Book::Own, "Ben: 3"},
    {"a field added", [](World &w) { w.theirs.addField(w.ids.ben, "Mail", 1, "4"); }, Book::Own,
     "Ann: 1, 2 | Ben: 3, 4"},
    {"a field changed", [](World &w) { w.theirs.setFieldValue(w.ids.annPhone, "10"); }, Book::Own,
     "Ann: 10, 2 | Ben: 3"},
    {"a field deleted", [](World &w) { w.theirs.deleteField(w.ids.annMail, w.ids.ann); }, Book::Own, "Ann: 1 | Ben: 3"},
    {"fields added and deleted in a command", [](World &w) { fieldsInACommand(w.theirs, w.ids); }, Book::Own,
     "Ann: 1, 2, 5 | Ben: 6"},
    {"a refused change of another program",
     [](World &w) {
         expectRefused([&] { w.theirs.addField(w.ids.aliceDirectoryEntry, "Fax", 1, "x"); }, "system address book");
     },
     Book::System, std::nullopt},
    {"a person removed by the tool",
     [](World &w) { backend::removePerson(TestCluster::uri(w.database), "version_erin"); }, Book::System,
     listed("version_carol") + " | " + listed("alice"), [](World &w) { w.addPerson("version_erin"); }},
    {"a person set up by the tool", [](World &w) { w.addPerson("version_dave"); }, Book::System,
     listed("version_carol") + " | " + listed("alice") + " | " + listed("version_dave")},
    {"a person's e-mail changed by the tool",
     [](World &w) {
         backend::setPerson(TestCluster::uri(w.database), "version_carol",
                            {std::nullopt, "carol@example.net", std::nullopt});
     },
     Book::System, listed("version_carol", "carol@example.net") + " | " + listed("alice")},
};

class BookVersionChangeTest : public BookVersionTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(BookVersionChangeTest, TheVersionMovesForTheChangesOfOthersAndNeverForTheConnectionsOwn)
{
    const VersionCase &c = GetParam();
    const std::unique_ptr<store::Backend> theirs = open("alice");
    World world{*mine_, *theirs, ids_, database(),
                [&](const std::string &role) { TestStores::addPerson(database(), user(role)); }};
    if (c.prepare)
        c.prepare(world);
    const BookVersion own = versionOf(ids_.book);
    const BookVersion system = versionOf(ids_.system);

    c.change(world);
    // The other book stays as it was, whoever changed this one.
    const bool inOwn = c.book == Book::Own;
    expectUnchanged(inOwn ? ids_.system : ids_.book, inOwn ? system : own);
    if (!c.after) {
        expectUnchanged(inOwn ? ids_.book : ids_.system, inOwn ? own : system);
        return;
    }
    EXPECT_EQ(expectChanged(inOwn ? ids_.book : ids_.system, inOwn ? own : system), *c.after);
}

INSTANTIATE_TEST_SUITE_P(Postgres, BookVersionChangeTest, ::testing::ValuesIn(VersionCases),
                         [](const ::testing::TestParamInfo<VersionCase> &info) {
                             std::string name = info.param.label;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// What this connection cannot account for moves its versions: every batch
// (made all or none), a connection lost with or without changes under way.
struct LostTrack {
    const char *label;
    std::function<void(store::Backend &, const Ids &, const std::string &database)> happen;
};

void terminateSessions(const std::string &database)
{
    // Waits until the sessions are gone, so that the next call finds out.
    TestCluster::adminExec(database, "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                     "WHERE usename = 'alice' AND datname = current_database()");
}

const LostTrack LostTracks[] = {
    {"a batch committed",
     [](store::Backend &b, const Ids &ids, const std::string &) {
         b.beginBatch();
         b.addEntry(ids.book, "Cy");
         b.endBatch(true);
     }},
    {"a batch rolled back",
     [](store::Backend &b, const Ids &ids, const std::string &) {
         b.beginBatch();
         b.addEntry(ids.book, "Cy");
         b.endBatch(false);
     }},
    {"an empty batch",
     [](store::Backend &b, const Ids &, const std::string &) {
         b.beginBatch();
         b.endBatch(true);
     }},
    {"a lost connection",
     [](store::Backend &b, const Ids &ids, const std::string &database) {
         b.addEntry(ids.book, "Cy");
         terminateSessions(database);
         // The next call finds it lost, and the one after connects again.
         EXPECT_THAT(storeFailure([&] { b.addEntry(ids.book, "Lost"); }), HasSubstr("was lost"));
     }},
    {"a connection lost with changes sent",
     [](store::Backend &b, const Ids &ids, const std::string &database) {
         b.commandBegan();
         b.addField(ids.ann, "Fax", 1, "5");
         terminateSessions(database);
         b.addField(ids.ben, "Fax", 1, "6");
         storeFailure([&] { b.commandEnded(); }); // says what may be lost
     }},
};

class BookVersionLostTrackTest : public BookVersionTest, public ::testing::WithParamInterface<LostTrack> {};

TEST_P(BookVersionLostTrackTest, AVersionTakenBeforeDoesNotMatchAfter)
{
    const BookVersion before = versionOf(ids_.book);
    GetParam().happen(*mine_, ids_, database());
    // Nobody else changed anything: only this connection's account of its
    // own changes is lost.
    const BookRead read = mine_->readBook(ids_.book, before);
    ASSERT_NE(read.entries, nullptr);
    ASSERT_TRUE(read.version.has_value());
    EXPECT_NE(*read.version, before);
    // From there on the versions match again.
    EXPECT_EQ(mine_->readBook(ids_.book, read.version).entries, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Postgres, BookVersionLostTrackTest, ::testing::ValuesIn(LostTracks),
                         [](const ::testing::TestParamInfo<LostTrack> &info) {
                             std::string name = info.param.label;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(BookVersionTest, ABookGoneOrAnothersFailsAsItsReadDoes)
{
    const BookVersion known = versionOf(ids_.book);
    const std::unique_ptr<store::Backend> bob = open("bob");
    const std::int64_t bobsBook = bob->books(bob->login(user("bob")).id).back().id;
    const std::optional<BookVersion> bobs = bob->readBook(bobsBook, std::nullopt).version;
    ASSERT_TRUE(bobs.has_value());
    // Another account's book: the version is as hidden as the entries are.
    const std::string hidden = storeFailure([&] { bob->bookEntries(ids_.book); });
    EXPECT_THAT(hidden, HasSubstr(store::texts::GoneBook));
    EXPECT_EQ(storeFailure([&] { bob->readBook(ids_.book, bobs); }), hidden);
    EXPECT_EQ(storeFailure([&] { bob->readBook(ids_.book, std::nullopt); }), hidden);

    mine_->deleteBook(ids_.book);
    EXPECT_EQ(storeFailure([&] { mine_->readBook(ids_.book, known); }), hidden);
    EXPECT_EQ(storeFailure([&] { mine_->readBook(ids_.book, std::nullopt); }), hidden);
}

TEST_F(BookVersionTest, AnUnchangedBookCostsOneRoundTripAndAChangedOneTwo)
{
    // Counted on this thread: the large books' reader of the backend just
    // opened connects on its own meanwhile.
    const std::unique_ptr<store::Backend> theirs = open("alice");
    const BookVersion known = versionOf(ids_.book);
    std::uint64_t before = postgres::Connection::roundTripsOnThisThread();
    EXPECT_EQ(mine_->readBook(ids_.book, known).entries, nullptr);
    EXPECT_EQ(postgres::Connection::roundTripsOnThisThread() - before, 1u);

    theirs->addEntry(ids_.book, "Cy");
    before = postgres::Connection::roundTripsOnThisThread();
    EXPECT_NE(mine_->readBook(ids_.book, known).entries, nullptr);
    EXPECT_EQ(postgres::Connection::roundTripsOnThisThread() - before, 2u);
}

} // namespace
} // namespace collab::tests
