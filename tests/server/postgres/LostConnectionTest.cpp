// A connection the server ends while a person works: in the middle of a
// command that changes a field of every entry of a book, and before a large
// book, read on a connection of its own, is read again.
#include "ServerTest.h"

#include "TestCluster.h"
#include "automation/CommandScope.h"
#include "postgres/Connection.h"
#include "store/StoreOptions.h"

#include <gmock/gmock.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char *TestField = "Test Field";

class LostConnectionTest : public ServerTest {
protected:
    Backend backend() const override { return Backend::Postgres; }

    std::int64_t adminCount(const std::string &sql) const
    {
        postgres::Connection admin(TestCluster::uri(database()));
        return admin.exec(sql.c_str()).integer(0, 0);
    }

    // Ends every session of alice's, and waits until they are gone.
    void endAlicesSessions() const
    {
        TestCluster::adminExec(database(), "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                           "WHERE usename = 'alice' AND datname = current_database()");
    }

    // Fills alice's personal book with `entries` entries, each with the
    // test field when `withField`, in one statement of the administrator's.
    void fillPersonalBook(int entries, bool withField) const
    {
        const std::string book = "(SELECT b.id FROM addresspelgar.book b JOIN addresspelgar.account a ON "
                                 "a.id = b.account_id WHERE a.user_id = 'alice' AND b.kind = 1 ORDER BY b.id LIMIT 1)";
        TestCluster::adminExec(database(), "INSERT INTO addresspelgar.entry(book_id, owner_id, display_name) "
                                           "SELECT b.id, b.account_id, convert_to('Entry ' || g, 'UTF8') "
                                           "FROM addresspelgar.book b, generate_series(1, " +
                                               std::to_string(entries) + ") g WHERE b.id = " + book);
        if (withField)
            TestCluster::adminExec(database(), "INSERT INTO addresspelgar.field(entry_id, owner_id, name, type, value) "
                                               "SELECT id, owner_id, convert_to('" + std::string(TestField) +
                                                   "', 'UTF8'), 1, convert_to('x', 'UTF8') FROM addresspelgar.entry "
                                                   "WHERE book_id = " + book);
    }

    // Reads alice's personal book of 10 entries (see fillPersonalBook) as
    // the grid would: the count, then the last entry's test field.
    static std::string readTenEntries(const Variant &account)
    {
        return failure([&] {
            Variant entries = personalBook(account).get("AddressBookEntries");
            ASSERT_EQ(entries.get("Count").int32(), 10);
            EXPECT_EQ(entries.call("Item", {10}).get("Fields").call("Item", {1}).get("Value").string(), "x");
        });
    }

    // Alice's sessions on the server once they number at least `wanted`,
    // or after 10 s however many there are.
    std::int64_t alicesSessions(std::int64_t wanted) const
    {
        const std::string sql =
            "SELECT count(*) FROM pg_stat_activity WHERE usename = 'alice' AND datname = current_database()";
        std::int64_t sessions = adminCount(sql);
        for (int wait = 0; sessions < wanted && wait < 200; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sessions = adminCount(sql);
        }
        return sessions;
    }

    std::int64_t storedTestFields() const
    {
        return adminCount("SELECT count(*) FROM addresspelgar.field WHERE name = convert_to('" + std::string(TestField) +
                          "', 'UTF8')");
    }
};

// What a report says of the command's changes of fields.
struct Tally {
    long asked = 0;
    bool ownIncluded = false;
    long made = 0;
    long notMade = 0;
    long unknown = 0;
};

std::optional<Tally> tallyIn(const std::string &report)
{
    static const std::regex said(
        R"(This command asked for (\d+) changes? of fields(, this call's the last of them)?[^:]*: (\d+) (?:was|were) made(?:,| and) (\d+) (?:was|were) not made(?: and (\d+) (?:was|were) sent)?)");
    std::smatch match;
    if (!std::regex_search(report, match, said))
        return std::nullopt;
    return Tally{std::stol(match[1]), match[2].matched, std::stol(match[3]), std::stol(match[4]),
                 match[5].matched ? std::stol(match[5]) : 0};
}

struct Cut {
    const char *label;
    bool adding; // Add Field's walk, else Delete Field's
    int at;      // the sessions end before the change of this entry
};

constexpr int Entries = 3000;

const Cut Cuts[] = {
    {"adds, cut after the first", true, 2},
    {"adds, cut midway", true, Entries / 2},
    {"deletes, cut midway", false, Entries / 2},
};

class LostInACommandTest : public LostConnectionTest, public ::testing::WithParamInterface<Cut> {};

// The report says how many changes were made, how many were not and how
// many may or may not have been, and the store agrees; no words of the
// library's; what the program shows is the store's again, and the next
// command works.
TEST_P(LostInACommandTest, TheReportSaysWhatIsKnownOfEveryChangeAndTheStoreAgrees)
{
    const Cut &cut = GetParam();
    Variant alice = session("alice"); // listens for commands while it lives
    alice.invoke("Login", {Variant::omitted()});
    fillPersonalBook(Entries, !cut.adding);
    const std::int64_t before = storedTestFields();
    Variant entries = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    ASSERT_EQ(entries.get("Count").int32(), Entries);

    std::string report;
    long asked = 0; // changes whose calls returned
    std::string ended;
    {
        automation::CommandScope command;
        for (std::int32_t i = 1; i <= Entries && report.empty(); ++i) {
            if (i == cut.at)
                endAlicesSessions();
            const std::string text = failure([&] {
                Variant fields = entries.call("Item", {i}).get("Fields");
                if (cut.adding)
                    fields.call("Add", {TestField, 1, std::to_string(i)});
                else
                    fields.call("Item", {1}).invoke("Delete");
            });
            if (text == "(no failure)")
                ++asked;
            else
                report = text;
        }
        ended = failure([&] { command.finish(); });
    }
    SCOPED_TRACE(report);
    ASSERT_FALSE(report.empty()) << "the walk ended without a report";
    EXPECT_THAT(report, HasSubstr("the connection to the database server was lost"));
    EXPECT_THAT(report, Not(HasSubstr("pipeline")));
    EXPECT_THAT(ended, Not(HasSubstr("pipeline")));

    const std::optional<Tally> tally = tallyIn(report);
    ASSERT_TRUE(tally.has_value()) << "no account of the changes";
    EXPECT_EQ(tally->asked, asked + (tally->ownIncluded ? 1 : 0));
    EXPECT_EQ(tally->made + tally->notMade + tally->unknown, tally->asked);
    // Never more claimed than is so: what was made is in the store, what
    // was not is not, and the rest may be either.
    const std::int64_t changed = cut.adding ? storedTestFields() - before : before - storedTestFields();
    EXPECT_GE(changed, tally->made);
    EXPECT_LE(changed, tally->made + tally->unknown);

    // What the program shows is the store's.
    Variant shown = personalBook(alice.get("RootAccount")).get("AddressBookEntries");
    std::int64_t shownFields = 0;
    for (std::int32_t i = 1; i <= shown.get("Count").int32(); ++i)
        shownFields += shown.call("Item", {i}).get("Fields").get("Count").int32();
    EXPECT_EQ(shownFields, storedTestFields());

    // The next command works, on a connection made again.
    {
        automation::CommandScope next;
        EXPECT_EQ(failure([&] { shown.call("Item", {1}).get("Fields").call("Add", {"After", 1, "y"}); }),
                  "(no failure)");
        EXPECT_EQ(failure([&] { next.finish(); }), "(no failure)");
    }
    EXPECT_EQ(adminCount("SELECT count(*) FROM addresspelgar.field WHERE name = convert_to('After', 'UTF8')"), 1);
}

INSTANTIATE_TEST_SUITE_P(Postgres, LostInACommandTest, ::testing::ValuesIn(Cuts),
                         [](const ::testing::TestParamInfo<Cut> &info) {
                             std::string name = info.param.label;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A large book is read on a connection of its own; the sessions ending
// between two reads does not fail the next read of it.
TEST_F(LostConnectionTest, ALargeBooksReaderConnectsAgainLikeTheMainConnection)
{
    store::StoreOptions options = storeOptions();
    options.streamedReads = {4, 3}; // books of 4 entries and more are read apart, in chunks of 3
    Variant account = login(options, "alice");
    fillPersonalBook(10, true);
    ASSERT_EQ(readTenEntries(account), "(no failure)"); // the reader's connection is used
    endAlicesSessions();
    // The main connection finds out at its next call, and connects again at
    // the one after; the reader's own at its next read.
    EXPECT_THAT(failure([&] { personalBook(account).get("AddressBookEntries").call("Add", {"Lost"}); }),
                HasSubstr("the connection to the database server was lost"));
    EXPECT_EQ(readTenEntries(account), "(no failure)");
}

TEST_F(LostConnectionTest, ALargeBooksReaderConnectsAtLoginAndAgainWhenLostBeforeItsFirstRead)
{
    store::StoreOptions options = storeOptions();
    options.streamedReads = {4, 3};
    Variant account = login(options, "alice");
    fillPersonalBook(10, true);
    // The reader connects as the store opens, beside the main connection,
    // before any large book is read.
    ASSERT_EQ(alicesSessions(2), 2);
    endAlicesSessions();
    EXPECT_THAT(failure([&] { personalBook(account).get("AddressBookEntries").call("Add", {"Lost"}); }),
                HasSubstr("the connection to the database server was lost"));
    // The first read finds the reader's connection lost and makes it again.
    EXPECT_EQ(readTenEntries(account), "(no failure)");
}

} // namespace
} // namespace collab::tests
