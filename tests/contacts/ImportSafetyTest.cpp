// An import is all or nothing, whatever stops it, and an import of cards the
// book holds already adds no copies; every entry leaves with one UID that
// later exports repeat, which khard (a reader that refuses cards without
// one) takes. Real processes are stopped half way, on a fresh SQLite store
// and on PostgreSQL in the private cluster.
#include "ContactsTestSupport.h"

#include "TestCluster.h"
#include "TestStores.h"

#include "contacts/AddressBookClient.h"
#include "contacts/ContactsCommand.h"
#include "contacts/VCardReader.h"

#include "automation/Runtime.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace contacts;
using collab::tests::TestCluster;
using collab::tests::TestStores;
using ::testing::HasSubstr;

constexpr const char *StoreVariable = "VALDRIN_ORVASTA_STORE";

enum class Store { Sqlite, Postgres };

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// count cards of a few properties each, every one with a UID when uids.
std::string manyCards(int count, bool uids)
{
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person " + n + ";Test;;;\r\nFN:Test Person " + n +
                "\r\nTEL;TYPE=work:+49 30 555 " + n + "\r\nEMAIL:person" + n + "@example.org\r\n" +
                (uids ? "UID:urn:uuid:00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n + "\r\n" : "") +
                "END:VCARD\r\n";
    }
    return text;
}

// A run of the program in a process of its own, its standard error read as
// it comes.
class Program {
public:
    // limitBytes: the largest file it may write (RLIMIT_FSIZE), 0 for none.
    explicit Program(const std::vector<std::string> &arguments, rlim_t limitBytes = 0)
    {
        // The pipe carries the child's standard error back to this process.
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // The child's standard error becomes the pipe's write end, and both original ends are
            // closed.
            dup2(ends[1], STDERR_FILENO);
            close(ends[0]);
            close(ends[1]);
            if (limitBytes) {
                // A write past the limit fails (EFBIG) as on a full disk.
                ::signal(SIGXFSZ, SIG_IGN);
                // Soft and hard limits are both set, so the child cannot raise its own limit.
                const rlimit limit{limitBytes, limitBytes};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // The program's path is also its argv[0]; the argument strings live on until execv
            // replaces the process, and the list ends in a null pointer.
            std::vector<char *> argv{const_cast<char *>(CONTACTS_PROGRAM)};
            for (const std::string &argument : arguments)
                argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execv(CONTACTS_PROGRAM, argv.data());
            // Reached only when execv fails; 127 marks a program that could not be started.
            _exit(127);
        }
        // The parent keeps only the read end, so reads see end of file once the child closes its
        // standard error.
        close(ends[1]);
        error_ = ends[0];
    }
    ~Program()
    {
        // A program still running when the object ends is killed and reaped, so no child outlives
        // its test.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        close(error_);
    }

    // Reads standard error until it holds text; false at its end first.
    bool waitFor(const std::string &text)
    {
        char buffer[4096];
        while (seen_.find(text) == std::string::npos) {
            // A read of 0 is end of file, the child gone, and a negative one is an error; both end
            // the wait without the text.
            const ssize_t n = read(error_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen_.append(buffer, std::size_t(n));
        }
        return true;
    }

    void send(int number) const { kill(pid_, number); }

    // The wait status, once it ended; its standard error read to the end.
    int wait()
    {
        char buffer[4096];
        // Standard error is read to its end before waiting, so a child blocked on a full pipe can
        // still finish.
        for (ssize_t n; (n = read(error_, buffer, sizeof buffer)) > 0;)
            seen_.append(buffer, std::size_t(n));
        int status = 0;
        waitpid(pid_, &status, 0);
        // Marking it reaped keeps the destructor from killing or waiting again.
        pid_ = -1;
        return status;
    }

    const std::string &error() const { return seen_; }

private:
    pid_t pid_ = -1;
    int error_ = -1;
    std::string seen_;
};

// Each test gets a fresh store per backend, with the one PostgreSQL person set up before any run.
class ImportSafetyTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        if (GetParam() == Store::Postgres) {
            if (!TestCluster::given()) {
                if (TestCluster::required())
                    FAIL() << TestCluster::missing();
                GTEST_SKIP() << TestCluster::missing();
            }
            database_ = TestStores::createStore();
            TestStores::addPerson(database_, {"alice", "Alice", "Alice", "alice", "alice@example.org"});
            setenv(StoreVariable, TestCluster::uri(database_, "alice").c_str(), 1);
        } else {
            // SQLite runs use a file in the test's own folder, which store() also names for the
            // file-size test.
            setenv(StoreVariable, store().c_str(), 1);
        }
    }

    void TearDown() override
    {
        unsetenv(StoreVariable);
        if (!database_.empty())
            TestCluster::dropDatabase(database_);
    }

    std::string store() const { return folder_.path() + "/store.sqlite"; }

    // Cards of a large import, its changes many transactions' worth.
    int largeImport() const { return 3000; }
    // The progress line of half of it.
    std::string halfWay() const
    {
        return ": " + std::to_string(largeImport() / 2) + " of " + std::to_string(largeImport());
    }

    struct Outcome {
        int status;
        std::string out;
        std::string error;
    };

    static Outcome run(const std::vector<std::string> &arguments)
    {
        std::ostringstream out, error;
        // The command runs in this process with progress off, its output caught in strings.
        const int status = ContactsCommand::run(arguments, {out, error, false});
        return {status, out.str(), error.str()};
    }

    // The book's entries, or nullopt when there is none.
    static std::optional<std::vector<Record>> book(const std::string &name)
    {
        // Automation is set up and torn down around each read; a Refusal, such as a missing book,
        // leaves the result empty.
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

    // Each card's UID, in order.
    static std::vector<std::string> uids(const std::string &vcard)
    {
        std::vector<std::string> out;
        // Each card must carry exactly one UID; cards with none or several are reported by line,
        // and each UID found is kept in order.
        for (const Card &card : VCardReader::read(vcard, "export.vcf")) {
            int count = 0;
            for (const Property &property : card.properties)
                if (property.name == "UID") {
                    ++count;
                    out.push_back(property.value);
                }
            EXPECT_EQ(count, 1) << "card at line " << card.line;
        }
        return out;
    }

    contactstest::TemporaryFolder folder_;
    std::string database_;
};

// label names the case, signal is sent half way, and book is the book imported into.
struct Interruption {
    const char *label;
    int signal;
    const char *book;
};

TEST_P(ImportSafetyTest, AnImportStoppedHalfWayLeavesTheStoreAsItWas)
{
    ASSERT_EQ(run({"import", std::string(CONTACTS_SAMPLES) + "/contacts-3.0.vcf", "--book", "Friends"}).status, 0);
    const std::vector<Record> before = *book("Friends");
    const std::string file = folder_.write("many.vcf", manyCards(largeImport(), false));
    // The cases alternate signal and book, so each kind of stop is tried on both a new and an
    // existing book.
    const Interruption cases[] = {Interruption{"killed, into a new book", SIGKILL, "New Book"},
                                  Interruption{"Ctrl-C, into a book with cards", SIGINT, "Friends"},
                                  Interruption{"killed, into a book with cards", SIGKILL, "Friends"},
                                  Interruption{"Ctrl-C, into a new book", SIGINT, "New Book"}};
    for (const Interruption &c : cases) {
        SCOPED_TRACE(c.label);
        // Progress is turned on so the half-way line can be watched for on standard error.
        Program program({"import", file, "--book", c.book, "--progress"});
        // Fails the case when the program ends before reaching half way.
        ASSERT_TRUE(program.waitFor(halfWay())) << program.error();
        program.send(c.signal);
        const int status = program.wait();
        // A killed program gets no chance to act and ends by the signal; an interrupted one must
        // exit 1 with its own message.
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << program.error();
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << program.error();
            EXPECT_THAT(program.error(), HasSubstr("addresspelgar-contacts: interrupted (Interrupt): nothing imported\n"));
        }
        // New Book must not exist even after the cases that imported into Friends.
        EXPECT_FALSE(book("New Book"));
        const std::optional<std::vector<Record>> friends = book("Friends");
        ASSERT_TRUE(friends);
        EXPECT_EQ(friends->size(), before.size());
        for (std::size_t i = 0; i < std::min(friends->size(), before.size()); ++i)
            EXPECT_EQ((*friends)[i].fields, before[i].fields) << i;
    }
    // Nothing half made stands in the way of the whole import.
    const Outcome whole = run({"import", file, "--book", "New Book"});
    EXPECT_EQ(whole.out, std::to_string(largeImport()) + " contacts added, 0 updated, 0 unchanged in \"New Book\"\n")
        << whole.error;
}

// SQLite: the disk fills (a file size limit on the process, which fails its
// writes as a full disk does; a small file system would need mounting).
// PostgreSQL: the database server ends the connection half way.
TEST_P(ImportSafetyTest, AFullDiskOrAFailingServerLeavesTheStoreAsItWas)
{
    ASSERT_EQ(run({"import", std::string(CONTACTS_SAMPLES) + "/contacts-3.0.vcf", "--book", "Friends"}).status, 0);
    const std::vector<Record> before = *book("Friends");
    const std::string file = folder_.write("many.vcf", manyCards(largeImport(), true));
    for (const char *bookName : {"New Book", "Friends"}) {
        SCOPED_TRACE(bookName);
        if (GetParam() == Store::Sqlite) {
            struct stat status {};
            ASSERT_EQ(stat(store().c_str(), &status), 0);
            rlim_t largest = rlim_t(status.st_size);
            // The write-ahead file may not exist; when it does and is larger, its size sets the
            // base instead.
            if (stat((store() + "-wal").c_str(), &status) == 0)
                largest = std::max(largest, rlim_t(status.st_size));
            // The limit is the largest store file plus 64 KiB, so the import runs out of room part
            // way.
            Program program({"import", file, "--book", bookName}, largest + 64 * 1024);
            const int exit = program.wait();
            EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << program.error();
            EXPECT_THAT(program.error(), HasSubstr("addresspelgar-contacts: the server failed: ")) << program.error();
        } else {
            Program program({"import", file, "--book", bookName, "--progress"});
            ASSERT_TRUE(program.waitFor(halfWay())) << program.error();
            // Ends every connection of the importing role in this database once the import is half
            // way.
            TestCluster::adminExec(database_, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                              "WHERE datname = current_database() AND usename = 'alice'");
            const int exit = program.wait();
            EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << program.error();
            EXPECT_THAT(program.error(), HasSubstr("addresspelgar-contacts: the server failed: ")) << program.error();
        }
        EXPECT_FALSE(book("New Book"));
        const std::optional<std::vector<Record>> friends = book("Friends");
        ASSERT_TRUE(friends);
        // The count must match before fields are compared entry by entry.
        ASSERT_EQ(friends->size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ((*friends)[i].fields, before[i].fields) << i;
    }
}

// label names the step, cards are the file's text, counts is the expected summary without the book
// name, and names are the display names read back.
struct Reimport {
    const char *label;
    std::string cards;
    const char *counts;
    std::vector<std::string> names; // the book after it, in order
};

TEST_P(ImportSafetyTest, CardsTheBookHoldsAreUpdatedOrLeftNotAddedAgain)
{
    // Ann and Cy carry UIDs; Bob does not, so Bob is matched only by his content.
    const auto vcard = [](const std::string &body) { return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + body + "END:VCARD\r\n"; };
    const std::string ann = vcard("UID:urn:uuid:a\r\nFN:Ann Arbor\r\nN:Arbor;Ann;;;\r\nEMAIL:ann@example.org\r\n");
    const std::string bob = vcard("FN:Bob Bay\r\nN:Bay;Bob;;;\r\nTEL:+1 555 0100\r\n");
    const std::string cy = vcard("UID:urn:uuid:c\r\nFN:Cy Cole\r\nN:Cole;Cy;;;\r\n");
    // Step 3 updates Ann's e-mail and Cy's name by UID while Bob is unchanged. Step 4's Bob has a
    // new number and no UID, so it is added. Step 5 updates Cy once, and the second copy is then
    // unchanged.
    const std::vector<Reimport> steps = {
        {"first import", ann + bob + cy, "3 contacts added, 0 updated, 0 unchanged", {"Arbor", "Bay", "Cole"}},
        {"the same again", ann + bob + cy, "0 contacts added, 0 updated, 3 unchanged", {"Arbor", "Bay", "Cole"}},
        {"a changed e-mail and a new name, by UID",
         vcard("UID:urn:uuid:a\r\nFN:Ann Arbor\r\nN:Arbor;Ann;;;\r\nEMAIL:ann@example.net\r\n") + bob +
             vcard("UID:urn:uuid:c\r\nFN:Cy Crane\r\nN:Crane;Cy;;;\r\n"),
         "0 contacts added, 2 updated, 1 unchanged", {"Arbor", "Bay", "Crane"}},
        {"a card without UID whose content changed is new", vcard("FN:Bob Bay\r\nN:Bay;Bob;;;\r\nTEL:+1 555 0199\r\n"),
         "1 contact added, 0 updated, 0 unchanged", {"Arbor", "Bay", "Crane", "Bay"}},
        {"the same card twice in one import", cy + cy, "0 contacts added, 1 updated, 1 unchanged",
         {"Arbor", "Bay", "Bay", "Cole"}},
    };
    for (const Reimport &step : steps) {
        SCOPED_TRACE(step.label);
        // Each step rewrites the same file and imports it into Friends.
        const Outcome outcome = run({"import", folder_.write("cards.vcf", step.cards), "--book", "Friends"});
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(outcome.out, std::string(step.counts) + " in \"Friends\"\n");
        std::vector<std::string> names;
        const std::vector<Record> friends = *book("Friends");
        for (const Record &record : friends)
            names.push_back(record.displayName);
        EXPECT_EQ(names, step.names);
    }
    const std::vector<Record> friends = *book("Friends");
    // The first entry is Ann, whose e-mail the UID match replaced in step 3.
    EXPECT_THAT(friends[0].fields, ::testing::Contains(Field{"E-Mail Address", "ann@example.net"}));

    // The book's own export, imported into it: nothing is added.
    const Outcome exported = run({"export", "--book", "Friends"});
    ASSERT_EQ(exported.status, 0) << exported.error;
    // The export carries a UID for every entry, Bob's too, so the import matches them all and adds
    // nothing.
    const Outcome back = run({"import", folder_.write("export.vcf", exported.out), "--book", "Friends"});
    EXPECT_THAT(back.out, ::testing::StartsWith("0 contacts added, ")) << back.error;
    EXPECT_EQ(book("Friends")->size(), friends.size());
}

TEST_P(ImportSafetyTest, EveryEntryHasOneUidThatLaterExportsRepeat)
{
    // vCard 2.1 and CSV without UIDs (a webmail export whose notes hold
    // CRLF line breaks, and a small one), vCard 3.0 and 4.0 cards with their
    // own.
    const std::string csv = folder_.write("people.csv", "Last Name,First Name,E-mail Address,Mobile Phone\r\n"
                                                        "Doe,Jane,jane@example.org,\r\nRoe,Rick,,+1 555 0101\r\n");
    const std::string samples = CONTACTS_SAMPLES;
    // The files are imported one after another into one book, mixing cards with and without UIDs
    // of their own.
    for (const std::string &file : {samples + "/contacts-2.1.vcf", samples + "/google.csv", csv,
                                    samples + "/contacts-3.0.vcf", samples + "/contacts-4.0.vcf"}) {
        const Outcome imported = run({"import", file, "--book", "Friends"});
        ASSERT_EQ(imported.status, 0) << file << ": " << imported.error;
    }
    const std::size_t count = book("Friends")->size();

    const Outcome first = run({"export", "--book", "Friends"});
    // The first export uses the default version and the second asks for 3.0; both must give the
    // same UIDs in the same order.
    const Outcome again = run({"export", "--book", "Friends", "--vcard-version", "3.0"});
    ASSERT_EQ(first.status, 0) << first.error;
    ASSERT_EQ(again.status, 0) << again.error;
    const std::vector<std::string> given = uids(first.out);
    EXPECT_EQ(given.size(), count);
    EXPECT_EQ(uids(again.out), given);
    // UIDs are unique within the book and never empty.
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()).size(), given.size());
    for (const std::string &uid : given)
        EXPECT_FALSE(uid.empty());

    // khard reads a folder of them, one card a file, and lists each.
    for (const auto &[version, text] : {std::pair{"4.0", first.out}, std::pair{"3.0", again.out}}) {
        SCOPED_TRACE(version);
        const std::string cards = folder_.path() + "/cards-" + version;
        mkdir(cards.c_str(), 0700);
        std::size_t at = 0, n = 0;
        while ((at = text.find("BEGIN:VCARD", at)) != std::string::npos) {
            // Each card runs from its BEGIN line to just past its "END:VCARD\r\n", 11 characters,
            // and is written to a file of its own numbered from 1.
            const std::size_t end = text.find("END:VCARD\r\n", at) + 11;
            std::ofstream(cards + "/" + std::to_string(++n) + ".vcf", std::ios::binary) << text.substr(at, end - at);
            at = end;
        }
        // The config names one address book, the folder of card files.
        const std::string config = folder_.write(std::string("khard-") + version + ".conf",
                                                 "[addressbooks]\n[[friends]]\npath = " + cards + "\n");
        const std::string listed = folder_.path() + "/khard.out";
        const std::string complaints = folder_.path() + "/khard.err";
        // CONTACTS_KHARD is an external lister that refuses cards without a UID; its parsable
        // listing is one line per card, with the UID followed by a tab.
        const std::string command = std::string(CONTACTS_KHARD) + " -c '" + config + "' list --parsable > '" + listed +
                                    "' 2> '" + complaints + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(complaints);
        EXPECT_EQ(readFile(complaints), "");
        const std::string lines = readFile(listed);
        for (const std::string &uid : given)
            EXPECT_THAT(lines, HasSubstr(uid + "\t"));
        // One line per entry: no card is dropped or listed twice.
        EXPECT_EQ(std::size_t(std::count(lines.begin(), lines.end(), '\n')), given.size());
    }
}

// Gives each store parameter a readable suffix in the test names.
std::string nameOf(const ::testing::TestParamInfo<Store> &info)
{
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

INSTANTIATE_TEST_SUITE_P(Stores, ImportSafetyTest, ::testing::Values(Store::Sqlite, Store::Postgres), nameOf);

} // namespace
