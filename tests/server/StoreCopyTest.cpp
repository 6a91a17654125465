/*
 * Checks admin::StoreCopy between SQLite and PostgreSQL stores. A store with demo data and awkward
 * bytes, copied into PostgreSQL and back, dumps the same each time. A target that already holds
 * accounts is refused and left alone, and a copy that fails early or midway leaves no rows in the
 * target. The bulk path gives the same ids, rows and progress steps as OneCallPerRow while using
 * under a hundred round trips. Sources are SQLite files in the test folder, and stores are
 * compared by dump, by idsOf or by tableCounts.
 */
#include "ServerTest.h"

#include "TestCluster.h"
#include "TestStores.h"
#include "admin/DemoLoader.h"
#include "admin/StoreCopy.h"
#include "admin/StoreDump.h"
#include "backend/Backends.h"
#include "postgres/Connection.h"
#include "store/Batch.h"
#include "store/Store.h"
#include "store/StoreError.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <sstream>
#include <tuple>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

// A backend that passes every call to another one but offers no bulk load,
// so that a copy into PostgreSQL takes one call per row, as a backend
// without one makes it.
class OneCallPerRow final : public store::Backend {
public:
    // Takes ownership of the wrapped backend; every override below only forwards to it.
    explicit OneCallPerRow(std::unique_ptr<store::Backend> inner) : inner_(std::move(inner)) {}

    std::string location() const override { return inner_->location(); }
    std::int64_t systemBookId() const noexcept override { return inner_->systemBookId(); }
    store::AccountRecord login(const store::UserIdentity &identity) override { return inner_->login(identity); }
    std::vector<store::AccountRecord> accounts() override { return inner_->accounts(); }
    std::vector<store::BookRecord> books(std::int64_t accountId) override { return inner_->books(accountId); }
    store::BookRecord book(std::int64_t bookId) override { return inner_->book(bookId); }
    store::BookRecord addBook(std::int64_t accountId, std::string_view name) override
    {
        return inner_->addBook(accountId, name);
    }
    void deleteBook(std::int64_t bookId) override { inner_->deleteBook(bookId); }
    std::shared_ptr<const store::EntrySnapshot> entries(std::int64_t bookId) override
    {
        return inner_->entries(bookId);
    }
    store::EntryRecord entry(std::int64_t entryId) override { return inner_->entry(entryId); }
    store::EntryRecord addEntry(std::int64_t bookId, std::string_view displayName) override
    {
        return inner_->addEntry(bookId, displayName);
    }
    void deleteEntry(std::int64_t entryId) override { inner_->deleteEntry(entryId); }
    store::FieldRecord field(std::int64_t fieldId) override { return inner_->field(fieldId); }
    store::FieldRecord addField(std::int64_t entryId, std::string_view name, std::int32_t type,
                                std::string_view value) override
    {
        return inner_->addField(entryId, name, type, value);
    }
    void setFieldValue(std::int64_t fieldId, std::string_view value) override
    {
        inner_->setFieldValue(fieldId, value);
    }
    void deleteField(std::int64_t fieldId, std::int64_t entryId) override { inner_->deleteField(fieldId, entryId); }
    std::vector<store::DefinitionRecord> definitions(std::int64_t bookId) override
    {
        return inner_->definitions(bookId);
    }
    store::DefinitionRecord definition(std::int64_t definitionId) override
    {
        return inner_->definition(definitionId);
    }
    store::DefinitionRecord addDefinition(std::int64_t bookId, std::string_view name, std::int32_t type) override
    {
        return inner_->addDefinition(bookId, name, type);
    }
    // Batch begin and end are forwarded too, so they reach the wrapped store in the order the copy
    // issues them.
    void beginBatch() override { inner_->beginBatch(); }
    void endBatch(bool commit) override { inner_->endBatch(commit); }

private:
    std::unique_ptr<store::Backend> inner_;
};

// Every id of a store with what it names, in the order the store lists them.
std::string idsOf(store::Store &store)
{
    std::ostringstream out;
    // Prints one book: its definitions as id=name inside brackets, then one line per entry with
    // the entry id and the ids of its fields, such as " book 7 [ 3=Name ]" followed by "  entry
    // 12: 40 41 42".
    const auto book = [&](std::int64_t bookId) {
        out << " book " << bookId << " [";
        for (const store::DefinitionRecord &definition : store.definitions(bookId))
            out << ' ' << definition.id << '=' << definition.name;
        out << " ]";
        const auto entries = store.entries(bookId);
        for (std::size_t entry = 0; entry < entries->size(); ++entry) {
            out << "\n  entry " << entries->entryId(entry) << ':';
            for (const store::EntrySnapshot::Field &field : entries->fields(entry))
                out << ' ' << field.id;
        }
        out << '\n';
    };
    // The system book is shared, so it is printed once here and skipped under each account below;
    // ids that two copies assign differently show up as different text.
    book(store.systemBookId());
    for (const store::AccountRecord &account : store.accounts()) {
        out << "account " << account.id << ' ' << account.identity.userId << '\n';
        for (const store::BookRecord &own : store.books(account.id))
            if (own.kind != store::BookKind::System)
                book(own.id);
    }
    return out.str();
}

// Rows of every table of a PostgreSQL store, as its administrator counts them.
std::string tableCounts(const std::string &database)
{
    // Counts rows with plain SQL over an admin connection to the named database, so rows that a
    // failed copy left in any of the six tables would show.
    postgres::Connection admin(TestCluster::uri(database));
    std::string counts;
    // The fixed table order makes two results comparable as strings; a store whose only book is
    // the system book contains "account=0 book=1 ".
    for (const char *table : {"person", "account", "book", "definition", "entry", "field"})
        counts += std::string(table) + '=' +
                  std::to_string(
                      admin.exec(("SELECT count(*) FROM addresspelgar." + std::string(table)).c_str()).integer(0, 0)) +
                  ' ';
    return counts;
}

// A source account's books: each a name, its definitions, and how many
// entries of three fields it holds (their values distinct).
struct SourceBook {
    const char *name;
    std::vector<const char *> definitions;
    int entries;
};

void addAccount(store::Store &source, const store::UserIdentity &identity, const std::vector<SourceBook> &books)
{
    // All writes for the account go into one batch, committed only at the end.
    store::Batch batch(source);
    const std::int64_t account = source.login(identity).id;
    // Login creates the account with its books; every book except the system one is then deleted,
    // so bob, given an empty list, ends with no book of his own.
    for (const store::BookRecord &book : source.books(account))
        if (book.kind != store::BookKind::System)
            source.deleteBook(book.id);
    for (const SourceBook &book : books) {
        const std::int64_t bookId = source.addBook(account, book.name).id;
        for (const char *definition : book.definitions)
            source.addDefinition(bookId, definition, 1);
        // Each entry gets three fields. Entry 5 of alice gives display name "alice entry 5", Name
        // "name 5", Phone as a NUL byte, '+' and "5", and Note "note of alice 5".
        for (int entry = 0; entry < book.entries; ++entry) {
            const std::string n = std::to_string(entry);
            const std::int64_t entryId = source.addEntry(bookId, identity.userId + " entry " + n).id;
            source.addField(entryId, "Name", 1, "name " + n);
            // The explicit length 2 keeps the NUL byte, where a C string literal alone would end,
            // so every Phone value holds a byte that PostgreSQL text cannot.
            source.addField(entryId, "Phone", 2, std::string("\0+", 2) + n);
            source.addField(entryId, "Note", 1, "note of " + identity.userId + ' ' + n);
        }
    }
    batch.commit();
}

// Copies between the backends; the test database is the PostgreSQL side.
class StoreCopyTest : public ServerTest {
protected:
    // Fixes the fixture's own store to PostgreSQL, so storeOptions() and login(name) use the test
    // database, which is the copy's target.
    Backend backend() const override { return Backend::Postgres; }

    store::StoreOptions sqlite(const std::string &name) const
    {
        // A writable SQLite store file with the given name in the test folder, with the other
        // options left empty.
        return store::StoreOptions{folder() / name, false, {}, {}};
    }

    // The dump without its first line, which names the store.
    static std::string contents(const store::StoreOptions &options)
    {
        store::Store store(backend::openBackend(options));
        std::ostringstream out;
        admin::StoreDump::write(store, out);
        const std::string text = out.str();
        // The first line names the store and differs between an SQLite file and a PostgreSQL URI.
        // When the dump has no newline, find gives npos and npos + 1 wraps to 0, so the whole text
        // is kept.
        return text.substr(text.find('\n') + 1);
    }
};

TEST_F(StoreCopyTest, AStoreCopiedToPostgresAndBackDumpsTheSame)
{
    {
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        std::ifstream sample(COLLAB_DEMO_FILE);
        ASSERT_TRUE(sample.is_open());
        admin::DemoLoader::load(source, user("tester"), sample, "demo-store.txt");
    }
    {
        // Bytes PostgreSQL text could not hold, and a deleted personal book.
        Variant books = login(sqlite("source.sqlite"), "zed").get("AddressBooks");
        Variant odd = books.call("Add", {std::string("nul\0inside", 10)});
        odd.get("FieldDefinitions").call("Add", {"invalid \xff utf-8", 1});
        odd.get("AddressBookEntries").call("Add", {"tab\there"}).get("Fields").call("Add", {"F", 1, "\x01\x02"});
        // Item 2 is zed's personal book; once it is deleted, the odd book moves to index 2, which
        // the login at the end reads back.
        books.call("Item", {2}).invoke("Delete");
    }
    const std::string original = contents(sqlite("source.sqlite"));
    // Shows the demo data reached the dump, so the comparisons below are not between empty stores.
    ASSERT_THAT(original, HasSubstr("Test Field = "));

    {
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        store::Store shared(backend::openBackend(storeOptions()));
        const auto summary = admin::StoreCopy::copy(source, shared);
        EXPECT_GE(summary.accounts, 5u);
        EXPECT_GT(summary.fields, 20u);
    }
    // The PostgreSQL dump, minus its first line, equals the source's, including the NULs, the
    // invalid UTF-8 and the control bytes.
    EXPECT_EQ(contents(storeOptions()), original);
    {
        store::Store shared(backend::openBackend(storeOptions()));
        store::Store back(backend::openBackend(sqlite("back.sqlite")));
        admin::StoreCopy::copy(shared, back);
    }
    EXPECT_EQ(contents(sqlite("back.sqlite")), original);

    // The copied people log in to their own books.
    TestStores::addPerson(database(), user("zed"));
    // zed was registered as a person of the PostgreSQL database just before, and now sees the
    // system book and the NUL-named book copied from SQLite.
    Variant zeds = login("zed").get("AddressBooks");
    ASSERT_EQ(zeds.get("Count").int32(), 2);
    EXPECT_EQ(zeds.call("Item", {2}).get("Name").string(), std::string("nul\0inside", 10));
}

TEST_F(StoreCopyTest, ATargetThatHoldsAccountsIsRefusedAndKeptAsItWas)
{
    login(sqlite("source.sqlite"), "zed");
    personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Kept"});
    const std::string before = contents(storeOptions());
    store::Store source(backend::openBackend(sqlite("source.sqlite")));
    store::Store shared(backend::openBackend(storeOptions()));
    try {
        admin::StoreCopy::copy(source, shared);
        ADD_FAILURE() << "copied into a store in use";
    } catch (const store::StoreError &error) {
        EXPECT_THAT(error.what(), HasSubstr("already holds accounts"));
    }
    // The refused copy left alice's account and entry exactly as they were.
    EXPECT_EQ(contents(storeOptions()), before);
}

TEST_F(StoreCopyTest, AFailedCopyWritesNothing)
{
    {
        // A user ID PostgreSQL cannot take as a role name (a NUL byte).
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        source.login(store::UserIdentity{"fine", "Fine", "", "Fine", "fine@example.org"});
        // The length 6 keeps the NUL inside the user ID. The sound account comes first, so the
        // empty target afterwards shows that its rows were not kept either.
        source.login(store::UserIdentity{std::string("bad\0id", 6), "Bad", "", "Bad", "bad@example.org"});
    }
    store::Store source(backend::openBackend(sqlite("source.sqlite")));
    store::Store shared(backend::openBackend(storeOptions()));
    EXPECT_THROW(admin::StoreCopy::copy(source, shared), store::StoreError);
    EXPECT_TRUE(shared.accounts().empty());
}

TEST_F(StoreCopyTest, ABulkCopyWritesTheRowsIdsAndProgressOfOneCallPerRow)
{
    {
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        // A large account (progress comes within it), an empty book between
        // full ones, an account with no book left.
        addAccount(source, user("alice"),
                   {{"Large", {"Name", "Phone"}, 6000}, {"Empty", {}, 0}, {"Small", {"Note"}, 7}});
        addAccount(source, user("bob"), {});
        addAccount(source, user("carol"), {{"Carol's", {"Name"}, 3}});
    }
    using Steps = std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>;
    const auto copy = [&](store::Store &target, Steps &steps) {
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        // The counter is read before and after, so the difference is the round trips made during
        // this copy.
        const std::uint64_t before = postgres::Connection::roundTrips();
        const auto summary = admin::StoreCopy::copy(source, target, [&](const admin::StoreCopy::Step &step) {
            steps.emplace_back(step.accounts, step.ofAccounts, step.entries);
        });
        // Expected totals: 3 accounts; 4 books (Large, Empty, Small and Carol's, with bob keeping
        // none); entries 6000 + 7 + 3 = 6010; three fields each gives 18030.
        EXPECT_EQ(summary.accounts, 3u);
        EXPECT_EQ(summary.books, 4u);
        EXPECT_EQ(summary.entries, 6010u);
        EXPECT_EQ(summary.fields, 18030u);
        return postgres::Connection::roundTrips() - before;
    };

    Steps bulkSteps;
    store::Store bulk(backend::openBackend(storeOptions()));
    const std::uint64_t bulkTrips = copy(bulk, bulkSteps);
    // A few per account and per table, not one per row.
    EXPECT_LT(bulkTrips, 100u);

    // A second empty database for the per-row copy; it is dropped whether the block throws or not.
    const std::string other = TestStores::createStore();
    Steps oneByOneSteps;
    std::string oneByOneIds;
    try {
        store::StoreOptions options = storeOptions();
        options.path = TestCluster::uri(other);
        store::Store oneByOne(std::make_unique<OneCallPerRow>(backend::openBackend(options)));
        // At least one trip per field row, so more than 18030.
        EXPECT_GT(copy(oneByOne, oneByOneSteps), 18030u);
        oneByOneIds = idsOf(oneByOne);
    } catch (...) {
        TestCluster::dropDatabase(other);
        throw;
    }
    TestCluster::dropDatabase(other);

    // Both copies assign the same ids to every book, definition, entry and field.
    EXPECT_EQ(idsOf(bulk), oneByOneIds);
    EXPECT_EQ(bulkSteps, oneByOneSteps);
    // One step comes inside alice's large book after 5000 entries, then one after each account:
    // alice at 6000 + 7 = 6007, bob adding none, and carol's 3 bringing 6010.
    EXPECT_EQ(bulkSteps, (Steps{{0, 3, 5000}, {1, 3, 6007}, {2, 3, 6007}, {3, 3, 6010}}));
    EXPECT_EQ(contents(storeOptions()), contents(sqlite("source.sqlite")));
}

TEST_F(StoreCopyTest, ABulkCopyThatFailsMidwayLeavesNothingInTheTarget)
{
    struct Case {
        const char *label;
        std::string secondUser;
        const char *refusal; // SQL the administrator runs on the target first
        const char *why;     // in the failure
    };
    // Two ways to fail after rows went out. In the first, a trigger raises on the Note of alice's
    // last entry, 11999 of 12000, while fields stream in. In the second, a user ID with a NUL byte
    // (length 4 keeps it) is refused after alice's books were loaded, with a no-op SELECT as its
    // refusal.
    const Case cases[] = {
        // Refused by the database while the fields stream in, after
        // several chunks of them went out.
        {"a field refused in the copy", "bob",
         "CREATE FUNCTION addresspelgar.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "IF NEW.value = convert_to('note of alice 11999', 'UTF8') THEN RAISE EXCEPTION 'refused here'; END IF; "
         "RETURN NEW; END $$; CREATE TRIGGER refuse BEFORE INSERT ON addresspelgar.field "
         "FOR EACH ROW EXECUTE FUNCTION addresspelgar.refuse()",
         "refused here"},
        // A user ID PostgreSQL cannot take as a role name (a NUL byte),
        // after the first account's books were loaded.
        {"the next account refused", std::string("bob\0", 4), "SELECT 1", "0x00"},
    };
    for (const Case &failing : cases) {
        SCOPED_TRACE(failing.label);
        // Each case starts from a fresh source file, so the previous case's second account does
        // not remain in it.
        std::filesystem::remove(folder() / "source.sqlite");
        {
            store::Store source(backend::openBackend(sqlite("source.sqlite")));
            addAccount(source, user("alice"), {{"Large", {"Name"}, 12000}});
            addAccount(source, user(failing.secondUser), {{"Small", {}, 10}});
        }
        // A new database per case, dropped on every path, so the first case's trigger cannot reach
        // the second.
        const std::string target = TestStores::createStore();
        std::string before, after, failure;
        try {
            // The refusal runs before the count, so before is taken on the target exactly as the
            // copy will find it.
            TestCluster::adminExec(target, failing.refusal);
            before = tableCounts(target);
            store::StoreOptions options = storeOptions();
            options.path = TestCluster::uri(target);
            store::Store source(backend::openBackend(sqlite("source.sqlite")));
            store::Store copy(backend::openBackend(options));
            try {
                admin::StoreCopy::copy(source, copy);
            } catch (const store::StoreError &error) {
                failure = error.what();
            }
            // Whether or not copy threw, the target must hold no account; a copy that did not fail
            // shows up at the HasSubstr check below.
            EXPECT_TRUE(copy.accounts().empty());
            after = tableCounts(target);
        } catch (...) {
            TestCluster::dropDatabase(target);
            throw;
        }
        TestCluster::dropDatabase(target);
        EXPECT_THAT(failure, HasSubstr(failing.why));
        EXPECT_EQ(after, before);
        // before shows the target was a new store: no account and one book.
        EXPECT_THAT(before, HasSubstr("account=0 book=1 "));
    }
}

} // namespace
} // namespace collab::tests
