#include "ServerTest.h"

#include "TestCluster.h"
#include "TestStores.h"
#include "admin/DemoLoader.h"
#include "admin/StoreCopy.h"
#include "admin/StoreDump.h"
#include "backend/Backends.h"
#include "store/Store.h"
#include "store/StoreError.h"

#include <fstream>
#include <gmock/gmock.h>
#include <sstream>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

// Copies between the backends; the test database is the PostgreSQL side.
class StoreCopyTest : public ServerTest {
protected:
    Backend backend() const override { return Backend::Postgres; }

    store::StoreOptions sqlite(const std::string &name) const
    {
        return store::StoreOptions{folder() / name, false, {}, {}};
    }

    // The dump without its first line, which names the store.
    static std::string contents(const store::StoreOptions &options)
    {
        store::Store store(backend::openBackend(options));
        std::ostringstream out;
        admin::StoreDump::write(store, out);
        const std::string text = out.str();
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
        books.call("Item", {2}).invoke("Delete");
    }
    const std::string original = contents(sqlite("source.sqlite"));
    ASSERT_THAT(original, HasSubstr("Test Field = "));

    {
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        store::Store shared(backend::openBackend(storeOptions()));
        const auto summary = admin::StoreCopy::copy(source, shared);
        EXPECT_GE(summary.accounts, 5u);
        EXPECT_GT(summary.fields, 20u);
    }
    EXPECT_EQ(contents(storeOptions()), original);
    {
        store::Store shared(backend::openBackend(storeOptions()));
        store::Store back(backend::openBackend(sqlite("back.sqlite")));
        admin::StoreCopy::copy(shared, back);
    }
    EXPECT_EQ(contents(sqlite("back.sqlite")), original);

    // The copied people log in to their own books.
    TestStores::addPerson(database(), user("zed"));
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
    EXPECT_EQ(contents(storeOptions()), before);
}

TEST_F(StoreCopyTest, AFailedCopyWritesNothing)
{
    {
        // A user ID PostgreSQL cannot take as a role name (a NUL byte).
        store::Store source(backend::openBackend(sqlite("source.sqlite")));
        source.login(store::UserIdentity{"fine", "Fine", "", "Fine", "fine@example.org"});
        source.login(store::UserIdentity{std::string("bad\0id", 6), "Bad", "", "Bad", "bad@example.org"});
    }
    store::Store source(backend::openBackend(sqlite("source.sqlite")));
    store::Store shared(backend::openBackend(storeOptions()));
    EXPECT_THROW(admin::StoreCopy::copy(source, shared), store::StoreError);
    EXPECT_TRUE(shared.accounts().empty());
}

} // namespace
} // namespace collab::tests
