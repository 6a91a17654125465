/*
 * Checks the demo loader on each backend. Loading the sample file must give the logging-in user
 * three books with the expected entries and standard fields, and a dump of the store must show
 * them. A second test loads samples that break the syntax or overflow a store capped at 64 pages,
 * and checks that each fails with a description and leaves no account behind.
 */
#include "ServerTest.h"

#include "admin/DemoLoader.h"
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

using DemoLoaderTest = ServerTest;
using DemoLoaderBackendTest = BackendTest;

TEST_P(DemoLoaderBackendTest, SampleGivesTheLoggingInUserBooksAndFillsTheDirectory)
{
    {
        // The store lives in its own scope, so it is closed before login reads the data through
        // the server.
        store::Store store(backend::openBackend(storeOptions()));
        std::ifstream sample(COLLAB_DEMO_FILE);
        ASSERT_TRUE(sample.is_open());
        admin::DemoLoader::load(store, user("tester"), sample, "demo-store.txt");
    }
    Variant books = login("tester").get("AddressBooks");
    ASSERT_EQ(books.get("Count").int32(), 3);
    // Book 1 is the directory: a few demo accounts plus the tester, so at least 4 entries.
    const std::int32_t directorySize = books.call("Item", {1}).get("AddressBookEntries").get("Count").int32();
    EXPECT_GE(directorySize, 4); // a few demo accounts and the tester

    Variant entries = books.call("Item", {2}).get("AddressBookEntries");
    ASSERT_EQ(entries.get("Count").int32(), 8);
    // Every one of book 2's eight entries must start with these five fields in this order. Test
    // Field may appear only from position 6 on, on one or two entries in all.
    const char *standard[] = {"Last Name", "First Name", "Office Phone Number", "User ID", "E-Mail Address"};
    int withTestField = 0;
    for (std::int32_t r = 1; r <= 8; ++r) {
        Variant fields = entries.call("Item", {r}).get("Fields");
        const std::int32_t count = fields.get("Count").int32();
        ASSERT_GE(count, 5);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(fields.call("Item", {j + 1}).get("Name").string(), standard[j]);
        for (std::int32_t j = 6; j <= count; ++j)
            withTestField += fields.call("Item", {j}).get("Name").string() == "Test Field";
    }
    EXPECT_GE(withTestField, 1);
    EXPECT_LE(withTestField, 2);
    EXPECT_GE(books.call("Item", {3}).get("AddressBookEntries").get("Count").int32(), 1);

    std::ostringstream dump;
    {
        store::Store store(backend::openBackend(storeOptions()));
        admin::StoreDump::write(store, dump);
    }
    EXPECT_THAT(dump.str(), HasSubstr("(ObjType 2"));
    EXPECT_THAT(dump.str(), HasSubstr("Test Field = "));
}

TEST_F(DemoLoaderTest, FailedLoadWritesNothing)
{
    // 1 << 20 is 1,048,576 characters: a field value meant to overflow the capped store.
    const std::string huge(1 << 20, 'h');
    const std::pair<std::string, const char *> samples[] = {
        {"account bob | Bob Stone | bob@example.org\n[logging-in user]\nbook B\nfield X = 1\n",
         "sample:4: a field belongs after 'entry'"},
        {"account bob | Bob Stone | bob@example.org\nfrobnicate\n", "sample:2: unknown statement"},
        {"account bob\n", "sample:1: an account needs"},
        {"[logging-in user]\nbook B\nentry One\nfield X = 1\nentry Two\nfield Big = " + huge + "\n",
         "the store is full"},
    };
    {
        store::Store created(backend::openBackend(storeOptions())); // so the page count is known
    }
    store::StoreOptions capped = storeOptions();
    // The first three samples fail while being parsed, and their messages start with the source
    // name and line passed to load. The last fails while being written, once the page cap is
    // reached.
    capped.maxPageCount = 64;
    for (const auto &[text, description] : samples) {
        SCOPED_TRACE(description);
        store::Store store(backend::openBackend(capped));
        std::istringstream sample(text);
        try {
            admin::DemoLoader::load(store, user("tester"), sample, "sample");
            ADD_FAILURE() << "the load succeeded";
        } catch (const std::exception &error) {
            EXPECT_THAT(error.what(), HasSubstr(description));
        }
        // Whichever step fails, no account remains, not even "bob", who is declared on each
        // failing sample's first line.
        EXPECT_TRUE(store.accounts().empty());
    }
}

// Runs the sample load once for each backend, named by BackendNamer.
INSTANTIATE_TEST_SUITE_P(Server, DemoLoaderBackendTest, AllBackends, BackendNamer());

} // namespace
} // namespace collab::tests
