// Import and export on the real server, reached as the program reaches it:
// by ProgID through the registry, which loads the server module from its
// registration file, on a fresh SQLite store and on a fresh PostgreSQL
// store in the private cluster (as a person's own role).
#include "ContactsTestSupport.h"
#include "FailingServer.h"

#include "TestCluster.h"
#include "TestStores.h"

#include "contacts/AddressBookClient.h"
#include "contacts/ContactsCommand.h"
#include "contacts/TextDecoding.h"
#include "contacts/VCardReader.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"
#include "automation/Text.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/wait.h>

namespace {

using namespace contacts;
using collab::tests::TestCluster;
using collab::tests::TestStores;
using contactstest::sample;
using ::testing::HasSubstr;

// The environment variable the program reads to find its store: a SQLite file path or, for
// PostgreSQL, a connection URI carrying the role to log in as.
constexpr const char *StoreVariable = "VALDRIN_ORVASTA_STORE";

enum class Backend { Sqlite, Postgres };

// Lets the test framework print the parameter by name in failure messages.
void PrintTo(Backend backend, std::ostream *out)
{
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// Reads the whole file as bytes, CRLF line ends included, so outputs can be compared exactly.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Every test runs once per backend, each time on a store made fresh for it.
class ContactsServerTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres) {
            // Without the private cluster a PostgreSQL run fails when the cluster is required, and
            // is skipped otherwise.
            if (!TestCluster::given()) {
                if (TestCluster::required())
                    FAIL() << TestCluster::missing();
                GTEST_SKIP() << TestCluster::missing();
            }
            database_ = TestStores::createStore();
            loginAs("alice");
        } else {
            // A fresh SQLite store; the operating-system user logs in.
            setenv(StoreVariable, (folder_.path() + "/store.sqlite").c_str(), 1);
        }
    }

    void TearDown() override
    {
        // The variable is cleared so no later test reaches this test's store, and the database is
        // dropped only when one was made.
        unsetenv(StoreVariable);
        if (!database_.empty())
            TestCluster::dropDatabase(database_);
    }

    // PostgreSQL: the person's role logs in (set up on first use).
    void loginAs(const std::string &role)
    {
        // Switching the variable makes every later run and every book() read act as this role,
        // until the next loginAs.
        TestStores::addPerson(database_, {role, "Name of " + role, "Name of", role, role + "@example.org"});
        setenv(StoreVariable, TestCluster::uri(database_, role).c_str(), 1);
    }

    struct Outcome {
        int status;
        std::string out;
        std::string error;
    };

    // Runs the command inside this process, with its standard output and error caught in strings;
    // progress asks for the progress line.
    static Outcome run(const std::vector<std::string> &arguments, bool progress = false)
    {
        std::ostringstream out, error;
        const int status = ContactsCommand::run(arguments, {out, error, progress});
        return {status, out.str(), error.str()};
    }

    // CONTACTS_SAMPLES is the samples folder, fixed when the tests are built.
    static std::string samplePath(const std::string &name) { return std::string(CONTACTS_SAMPLES) + "/" + name; }

    // The entries of the user's book of that name, or nullopt when there is
    // none, read through the automation layer.
    static std::optional<std::vector<Record>> book(const std::string &name)
    {
        // The automation layer is set up and torn down around each read, so every call stands
        // alone between command runs. A Refusal, such as a missing book, leaves the result empty.
        automation::initialize();
        std::optional<std::vector<Record>> records;
        try {
            AddressBookClient client;
            records = client.readBook(name);
        } catch (const Refusal &) {
        }
        automation::uninitialize();
        return records;
    }

    static std::string systemBookName()
    {
        // Logs in through a session, with the argument omitted, and walks the root account's
        // address books. Items count from 1 to Count, and the walk stops at the first book whose
        // type is the system book's; the name stays empty when there is none.
        automation::initialize();
        std::string name;
        {
            automation::Variant session = automation::createObject(SessionProgId);
            session.invoke("Login", {automation::Variant::omitted()});
            automation::Variant books = session.get("RootAccount").get("AddressBooks");
            for (int i = 1; i <= automation::toInt32(books.get("Count")) && name.empty(); ++i) {
                automation::Variant b = books.call("Item", {automation::Variant(i)});
                if (automation::toInt32(b.get("ObjType")) == AddressBookClient::SystemBookObjType)
                    name = automation::toText(b.get("Name"));
            }
        }
        automation::uninitialize();
        return name;
    }

    // Builds "import FILE... --book NAME" over every vCard sample, in the order cardsOfSamples
    // reads them.
    std::vector<std::string> importOfVCardSamples(const std::string &bookName) const
    {
        std::vector<std::string> arguments{"import"};
        for (const std::string &name : contactstest::VCardSamples)
            arguments.push_back(samplePath(name));
        arguments.insert(arguments.end(), {"--book", bookName});
        return arguments;
    }

    contactstest::TemporaryFolder folder_;
    std::string database_;
};

// Parses the same samples in the same order as the import, so card i here matches card i of an
// export.
std::vector<Card> cardsOfSamples()
{
    std::vector<Card> cards;
    for (const std::string &name : contactstest::VCardSamples)
        for (Card &card : VCardReader::read(*TextDecoding::fileText(sample(name)), name))
            cards.push_back(std::move(card));
    return cards;
}

TEST_P(ContactsServerTest, ImportedCardsExportAsTheyCameInEitherVersion)
{
    // The vCard samples hold five cards between them, all new to a fresh store.
    const Outcome imported = run(importOfVCardSamples("Friends"));
    ASSERT_EQ(imported.status, 0) << imported.error;
    EXPECT_EQ(imported.out, "5 contacts added, 0 updated, 0 unchanged in \"Friends\"\n");
    EXPECT_EQ(imported.error, "");

    const std::optional<std::vector<Record>> friends = book("Friends");
    ASSERT_TRUE(friends);
    std::vector<std::string> names;
    for (const Record &record : *friends)
        names.push_back(record.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Müller", "Dvořák", "Lindqvist", "O'Brien", "Li"}));

    const std::vector<Card> original = cardsOfSamples();
    // Both versions are written to the same file; each pass overwrites the last one's output
    // before reading it back.
    for (const auto &[flag, version] : {std::pair{"4.0", VCardVersion::V40}, std::pair{"3.0", VCardVersion::V30}}) {
        SCOPED_TRACE(std::string("vCard ") + flag);
        const std::string output = folder_.path() + "/friends.vcf";
        const Outcome exported = run({"export", "--book", "Friends", "--vcard-version", flag, "-o", output});
        ASSERT_EQ(exported.status, 0) << exported.error;
        const std::string text = readFile(output);
        // Each export must open with the requested version, with CRLF line ends.
        EXPECT_THAT(text, ::testing::StartsWith(std::string("BEGIN:VCARD\r\nVERSION:") + flag + "\r\n"));
        const std::vector<Card> back = VCardReader::read(text, output);
        ASSERT_EQ(back.size(), original.size());
        // The comparison goes by each card's keys against what the export of that version is
        // expected to keep or change of the original.
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(contactstest::keys(back[i]), contactstest::expectedAfterExport(original[i], back[i], version))
                << "card " << i;
    }
}

TEST_P(ContactsServerTest, CsvExportHasAColumnPerFieldAndImportsBackTheSame)
{
    std::vector<std::string> arguments{"import"};
    for (const std::string &name : contactstest::CsvSamples)
        arguments.push_back(samplePath(name));
    arguments.insert(arguments.end(), {"--book", "People"});
    ASSERT_EQ(run(arguments).status, 0);

    // The first export goes to standard output in CSV, and its header order is fixed.
    const Outcome first = run({"export", "--book", "People", "--format", "csv"});
    ASSERT_EQ(first.status, 0) << first.error;
    EXPECT_THAT(first.out, ::testing::StartsWith("Last Name,First Name,Office Phone Number,E-Mail Address,Name,"));
    EXPECT_THAT(first.out, HasSubstr(",Organization 1 - Name,"));
    // A field with a comma, a CRLF and quotes is quoted, with inner quotes doubled.
    EXPECT_THAT(first.out, HasSubstr("\"Rear admiral, computer scientist.\r\nSaid: \"\"It's easier"));

    const std::string copy = folder_.write("people.csv", first.out);
    ASSERT_EQ(run({"import", copy, "--book", "Copy"}).status, 0);
    // No --format is given here; the comparison needs CSV, so the .csv name of the output file is
    // what chooses it.
    const Outcome second = run({"export", "--book", "Copy", "-o", folder_.path() + "/copy.csv"});
    ASSERT_EQ(second.status, 0) << second.error;
    // Importing an export and exporting it again gives the same bytes, so the CSV round trip loses
    // nothing.
    EXPECT_EQ(readFile(folder_.path() + "/copy.csv"), first.out);
}

TEST_P(ContactsServerTest, BadInputIsReportedAndAddsNothing)
{
    const std::string good = samplePath("contacts-3.0.vcf");
    // The good file adds two cards to Friends, the count checked after every bad input.
    ASSERT_EQ(run({"import", good, "--book", "Friends"}).status, 0);
    for (const contactstest::BadInput &c : contactstest::badInputs()) {
        SCOPED_TRACE(c.label);
        const std::string bad = folder_.write(c.name, c.bytes);
        // Into a book that exists, the good file first; and into a new one.
        for (const char *bookName : {"Friends", "New Book"}) {
            // The good file comes before the bad one in the same run, yet nothing of it may land.
            const Outcome outcome = run({"import", good, bad, "--book", bookName});
            EXPECT_EQ(outcome.status, 1);
            const std::string where = c.line > 0 ? bad + ":" + std::to_string(c.line) + ": " : bad + ": ";
            EXPECT_THAT(outcome.error, HasSubstr("addresspelgar-contacts: " + where)) << outcome.error;
            EXPECT_THAT(outcome.error, HasSubstr(c.message));
            EXPECT_THAT(outcome.error, HasSubstr("nothing imported"));
            EXPECT_EQ(outcome.out, "");
        }
        // Both books are checked after both runs: Friends holds just the first import's two cards,
        // and the failed runs made no "New Book".
        EXPECT_EQ(book("Friends")->size(), 2u);
        EXPECT_FALSE(book("New Book"));
    }
}

TEST_P(ContactsServerTest, TheSystemAddressBookTakesNoContacts)
{
    const std::string system = systemBookName();
    ASSERT_FALSE(system.empty());
    // Reading the system book before the import gives the count that must not change.
    const std::size_t before = book(system)->size();
    const Outcome outcome = run({"import", samplePath("contacts-4.0.vcf"), "--book", system});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.error, HasSubstr("is the system address book, which cannot be changed"));
    EXPECT_EQ(book(system)->size(), before);
    // It can be exported all the same.
    const Outcome exported = run({"export", "--book", system});
    EXPECT_EQ(exported.status, 0) << exported.error;
    EXPECT_THAT(exported.out, ::testing::StartsWith("BEGIN:VCARD\r\n"));
}

TEST_P(ContactsServerTest, LongImportsShowProgressOnlyWhenAsked)
{
    std::string cards;
    // The cards use bare LF line ends, which the reader takes as well as CRLF.
    for (int i = 1; i <= 250; ++i)
        cards += "BEGIN:VCARD\nVERSION:3.0\nN:Person " + std::to_string(i) + ";Test\nEND:VCARD\n";
    const std::string file = folder_.write("many.vcf", cards);

    const Outcome shown = run({"import", file, "--book", "Many"}, true);
    ASSERT_EQ(shown.status, 0) << shown.error;
    // Progress lines start with a carriage return so each overwrites the last; the final one ends
    // in a newline.
    EXPECT_THAT(shown.error, HasSubstr("\rImporting into \"Many\": 2 of 250"));
    EXPECT_THAT(shown.error, ::testing::EndsWith("\rImporting into \"Many\": 250 of 250\n"));

    // The same cards again are known and left as they are.
    const Outcome quiet = run({"import", file, "--book", "Many"}, false);
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.error, "");
    // A second import of the same cards finds every one unchanged, and without progress nothing
    // goes to standard error.
    EXPECT_EQ(quiet.out, "0 contacts added, 0 updated, 250 unchanged in \"Many\"\n");
    EXPECT_EQ(book("Many")->size(), 250u);
}

// What only a shared store has: several people.
using SharedStoreTest = ContactsServerTest;

TEST_P(SharedStoreTest, APersonImportsOnlyIntoTheirOwnBooks)
{
    ASSERT_EQ(run({"import", samplePath("contacts-3.0.vcf"), "--book", "Friends"}).status, 0);
    // The second person does not see the first person's book, and importing under the same name
    // makes a book of their own.
    loginAs("bob");
    const Outcome look = run({"export", "--book", "Friends"});
    EXPECT_EQ(look.status, 1);
    EXPECT_THAT(look.error, HasSubstr("There is no address book \"Friends\""));
    ASSERT_EQ(run({"import", samplePath("contacts-4.0.vcf"), "--book", "Friends"}).status, 0);
    EXPECT_EQ(book("Friends")->size(), 1u);
    loginAs("alice");
    EXPECT_EQ(book("Friends")->size(), 2u);
}

// A server that fails part way: the entries added so far are deleted
// again, and a book made for them too.
struct Failure {
    // label names the case; member and nth pick the one call to fail, by name and per-name count
    // from 1; book is the book imported into.
    const char *label;
    const char *member;
    int nth;
    const char *book;
};

TEST_P(ContactsServerTest, AServerFailurePartWayLeavesTheBookAsItWas)
{
    ASSERT_EQ(run({"import", samplePath("contacts-2.1.vcf"), "--book", "Friends"}).status, 0);
    const std::vector<Record> before = *book("Friends");
    // The nth values count calls of that member over the whole run, so which card's call is hit
    // follows from how many calls of it each card makes.
    for (const Failure &c : {Failure{"a field of the third card, into a new book", "Add", 30, "New Book"},
                             Failure{"a field of the third card, into an existing book", "Add", 29, "Friends"},
                             Failure{"the fourth card's entry, into an existing book", "Add", 4 + 3 * 10, "Friends"},
                             Failure{"the fields of the second card", "Fields", 2, "Friends"}}) {
        SCOPED_TRACE(c.label);
        Outcome outcome;
        {
            // The server lives only in this block, so the checks below read through the real
            // server again.
            FailingServer server([&](const std::string &member, int nth) {
                // Names are compared ignoring ASCII case because the recorded name is whatever
                // spelling the client resolved.
                return automation::equalsIgnoreAsciiCase(member, c.member) && nth == c.nth;
            });
            outcome = run(importOfVCardSamples(c.book));
            // Exactly one call is failed per run, so the outcome comes from that call alone.
            EXPECT_EQ(server.failures(), 1);
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.error, "addresspelgar-contacts: the server failed: disk full\n");
        EXPECT_EQ(outcome.out, "");
        const std::optional<std::vector<Record>> after = book(c.book);
        // An existing book must hold the same entries with the same fields, and a book made for
        // the import must be gone.
        if (std::string(c.book) == "Friends") {
            ASSERT_TRUE(after);
            EXPECT_EQ(after->size(), before.size());
            for (std::size_t i = 0; i < std::min(after->size(), before.size()); ++i)
                EXPECT_EQ((*after)[i].fields, before[i].fields);
        } else {
            EXPECT_FALSE(after);
        }
    }
}

// What vobject reads from our output, one expected piece of its JSON each.
TEST_P(ContactsServerTest, ExportedVCardReadsInAnIndependentParser)
{
    ASSERT_EQ(run(importOfVCardSamples("Friends")).status, 0);
    for (const char *version : {"4.0", "3.0"}) {
        SCOPED_TRACE(version);
        const std::string output = folder_.path() + "/friends-" + version + ".vcf";
        // Each version goes to its own file so both can be checked by the external parser.
        ASSERT_EQ(run({"export", "--book", "Friends", "--vcard-version", version, "-o", output}).status, 0);
        const std::string json = folder_.path() + "/vobject.json";
        // The external parser script runs under CONTACTS_PYTHON and writes JSON; its error output
        // goes to the same file, so a failure shows the script's complaint.
        const std::string command = std::string(CONTACTS_PYTHON) + " " + CONTACTS_CHECK_SCRIPT + " '" + output +
                                    "' > '" + json + "' 2>&1";
        const int status = std::system(command.c_str());
        const std::string seen = readFile(json);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        // Each piece must appear verbatim in the JSON. They cover non-ASCII names and structured
        // names, escaped separators in notes, long lines folded and rejoined, a multibyte note
        // unbroken, and a list of two e-mails.
        for (const char *piece : {
                 R"("fn": "Jürgen Müller")",
                 R"("family": "Dvořák")",
                 R"("given": "Antonín")",
                 R"("fn": "Dr. Åsa Maria Lindqvist PhD")",
                 R"("note": "Grüße aus Berlin\nZweite Zeile; mit Semikolon, und Komma am Ende")",
                 R"("note": "Met at the conference in Göteborg.\nLikes: coffee, cinnamon buns; long walks. A path: C:\\data\\notes — and a long line that has to be folded because it goes on.")",
                 R"("fn": "Seán O'Brien")",
                 R"("fn": "Li Wei 李伟")",
                 R"("note": "你好，世界。这是一个很长的注释，用来测试折叠是否会把一个多字节的字符从中间切开。")",
                 "\"email\": [\n   \"li.wei@example.cn\",\n   \"wei@example.net\"\n  ]",
             })
            EXPECT_THAT(seen, HasSubstr(piece));
    }
}

// Gives each parameter a readable suffix in the test names.
std::string nameOf(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

INSTANTIATE_TEST_SUITE_P(Stores, ContactsServerTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), nameOf);
// Only PostgreSQL holds several people, so the shared-store tests have just that instantiation.
INSTANTIATE_TEST_SUITE_P(Stores, SharedStoreTest, ::testing::Values(Backend::Postgres), nameOf);

// The program itself: exit status, messages on standard error, help.
class ContactsProgramTest : public ::testing::Test {
protected:
    void SetUp() override { setenv(StoreVariable, (folder_.path() + "/store.sqlite").c_str(), 1); }
    void TearDown() override { unsetenv(StoreVariable); }

    struct Outcome {
        int status;
        std::string out;
        std::string error;
    };

    Outcome program(const std::string &arguments) const
    {
        const std::string out = folder_.path() + "/out.txt";
        const std::string error = folder_.path() + "/error.txt";
        const std::string command =
            std::string(CONTACTS_PROGRAM) + " " + arguments + " > '" + out + "' 2> '" + error + "'";
        const int status = std::system(command.c_str());
        // A program ended by a signal reports -1 rather than an exit status.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(error)};
    }

    contactstest::TemporaryFolder folder_;
};

TEST_F(ContactsProgramTest, ExitStatusTellsDoneFailedAndMisused)
{
    const std::string bad = folder_.write("bad.vcf", "BEGIN:VCARD\nVERSION:3.0\nFN:Jane\n");
    const Outcome failed = program("import '" + bad + "' --book Friends");
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.error, HasSubstr(bad + ":1: the card begun here has no END:VCARD"));

    const Outcome done = program(std::string("import '") + CONTACTS_SAMPLES + "/contacts-2.1.vcf' --book Friends");
    EXPECT_EQ(done.status, 0) << done.error;
    EXPECT_EQ(done.out, "2 contacts added, 0 updated, 0 unchanged in \"Friends\"\n");
    EXPECT_EQ(done.error, ""); // not a terminal: no progress

    const Outcome exported = program("export --book Friends -o '" + folder_.path() + "/friends.csv'");
    EXPECT_EQ(exported.status, 0) << exported.error;
    EXPECT_THAT(readFile(folder_.path() + "/friends.csv"), ::testing::StartsWith("Last Name,First Name,"));

    const Outcome misused = program("export --book Friends --format xml");
    // Misuse exits with 2, names the bad option value and shows the usage.
    EXPECT_EQ(misused.status, 2);
    EXPECT_THAT(misused.error, HasSubstr("--format is vcard or csv"));
    EXPECT_THAT(misused.error, HasSubstr("Usage:"));

    // A folder where the store file should be: the store cannot be opened.
    std::filesystem::create_directories(folder_.path() + "/unusable/store.sqlite");
    setenv(StoreVariable, (folder_.path() + "/unusable/store.sqlite").c_str(), 1);
    const Outcome unusable = program("export --book Friends");
    EXPECT_EQ(unusable.status, 1);
    // The server's own line on why comes first, then the program's.
    EXPECT_THAT(unusable.error, ::testing::StartsWith("ValdrinOrvastaSession: cannot log in to the address book store " +
                                                      folder_.path() + "/unusable/store.sqlite: "));
    EXPECT_THAT(unusable.error, HasSubstr("\naddresspelgar-contacts: Unable to login: "));
    EXPECT_EQ(unusable.out, "");

    // A mistyped store path: an export only reads, so it makes no store
    // there (and no folders), and says there is none.
    for (const std::string missing : {folder_.path() + "/store-typo.sqlite", folder_.path() + "/typo/a/store.sqlite"}) {
        setenv(StoreVariable, missing.c_str(), 1);
        const Outcome nowhere = program("export --book Friends");
        EXPECT_EQ(nowhere.status, 1);
        EXPECT_THAT(nowhere.error, HasSubstr("'" + missing + "': there is no store there"));
        EXPECT_EQ(nowhere.out, "");
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/typo"));
    }

    const Outcome help = program("--help");
    EXPECT_EQ(help.status, 0);
    // The help text is printed to standard output and exits 0.
    EXPECT_THAT(help.out, HasSubstr("import FILE... --book NAME"));
    EXPECT_THAT(help.out, HasSubstr("export --book NAME [--format vcard|csv]"));
}

} // namespace
