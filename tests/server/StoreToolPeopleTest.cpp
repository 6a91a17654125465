/*
 * Tests the store tool's commands for managing people against the PostgreSQL test cluster. Each
 * test runs the built binary through a shell, checks its exit status, standard output and standard
 * error, and then checks the result in the database with admin queries and in people's own logins
 * through sessions. tool() feeds its input from a file as standard input and collects standard
 * error through another file, because popen captures only standard output. onTerminal() runs the
 * tool under script so that it sees a terminal and prompts. Roles belong to the whole cluster
 * rather than to one database, so tests use role names of their own, drop them at the end, and
 * retry role changes that may collide with other tests.
 */
#include "ServerTest.h"

#include "TestCluster.h"
#include "backend/Backends.h"
#include "postgres/Connection.h"
#include "store/Store.h"

#include <gmock/gmock.h>
#include <array>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

// The people of a shared store as an administrator keeps them with the
// built addresspelgar-store, against the test cluster. Roles are the whole
// cluster's, so each test names its people after itself.
class PostgresStoreToolTest : public ServerTest {
protected:
    // Makes ServerTest set up the PostgreSQL backend, so database() and TestCluster::uri refer to
    // a database of the test cluster.
    Backend backend() const override { return Backend::Postgres; }

    // status stays -1 when popen fails or the process does not exit normally; err is filled only
    // by tool().
    struct Run {
        int status = -1;
        std::string out, err;
    };

    // A shell command's exit status and standard output.
    static Run shell(const std::string &command)
    {
        Run run;
        // popen returns only the command's standard output; standard error goes wherever the
        // command line redirects it.
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer{};
        // fread returns 0 at the end of the stream or on an error, which ends the loop; each chunk
        // is appended with its real length.
        while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.out.append(buffer.data(), read);
        const int status = pclose(pipe);
        // pclose gives a wait status, decoded as for system(); a process killed by a signal gives
        // -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The tool on the test store as its administrator (or on store),
    // input on its standard input.
    Run tool(const std::string &arguments, const std::string &input = {}, std::string store = {}) const
    {
        // An empty store means the test database as its administrator; a store that is passed in,
        // such as a SQLite path, replaces it for --load and for copies from a file.
        if (store.empty())
            store = TestCluster::uri(database());
        const std::filesystem::path inFile = folder() / "tool-input", errFile = folder() / "tool-error";
        std::ofstream(inFile) << input;
        // The tool path, the store and the file paths are single-quoted for the shell. Input comes
        // from a file, so the tool reads a standard input that is not a terminal, and standard
        // error goes to a file because popen does not capture it.
        const std::string command = std::string("'") + COLLAB_STORE_TOOL + "' --store '" + store + "' " +
                                    arguments + " <'" + inFile.string() +
                                    "' 2>'" + errFile.string() + "'";
        Run run = shell(command);
        std::ostringstream err;
        // This runs after pclose, when the tool has exited, so the file holds everything it wrote
        // to standard error.
        err << std::ifstream(errFile).rdbuf();
        run.err = err.str();
        return run;
    }

    // The tool on the test store run on a terminal (a pseudo-terminal that
    // util-linux's script makes), typed lines as its input; what the
    // terminal showed.
    Run onTerminal(const std::string &arguments, const std::string &typed) const
    {
        const std::filesystem::path inFile = folder() / "typed";
        std::ofstream(inFile) << typed;
        // script -q -e -c runs the quoted command on a pseudo-terminal, passes on its exit status
        // and logs to /dev/null. What the terminal showed, prompts included, comes back as
        // standard output, so err stays empty here.
        const std::string command = "script -qec \"'" + std::string(COLLAB_STORE_TOOL) + "' --store '" +
                                    TestCluster::uri(database()) + "' " + arguments + "\" /dev/null <'" +
                                    inFile.string() + "'";
        return shell(command);
    }

    // --remove-person, tried again a few times: another test's change of
    // the cluster's roles (shared by every database) may collide with it.
    Run removePerson(const std::string &role) const
    {
        Run run;
        // Up to five tries, 200 ms apart; the last Run is returned whether it succeeded or not, so
        // the caller still sees the final error.
        for (int attempt = 0; attempt < 5; ++attempt) {
            run = tool("--remove-person " + role);
            if (run.status == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return run;
    }

    std::string adminText(const std::string &sql) const
    {
        postgres::Connection admin(TestCluster::uri(database()));
        postgres::Result rows = admin.exec(sql.c_str());
        // Returns the first column of the first row, or "(none)" when the query gives no row or
        // that value is NULL.
        return rows.rows() && !rows.isNull(0, 0) ? rows.bytes(0, 0) : "(none)";
    }

    // A person's session with the given password, logged in.
    Variant loginAs(const std::string &role, const std::string &password) const
    {
        // The URI carries the role and the password, so a wrong password makes Login fail; the
        // logged-in session's root account is returned.
        Variant s = Variant::adopt(objects::Session::create(objects::SessionOptions{
            store::StoreOptions{TestCluster::uri(database(), role, password), false, {}, {}}, user(role)}));
        s.invoke("Login", {Variant::omitted()});
        return s.get("RootAccount");
    }

    // The person's entry of the system address book: its name, then its
    // field values in order.
    std::string directoryEntry(const std::string &role) const
    {
        // Gives one text per person: the display name, ": ", then the values of their fields
        // joined by ", " in field id order, as in the expected strings below.
        return adminText("SELECT convert_from(e.display_name, 'UTF8') || ': ' || "
                         "string_agg(convert_from(f.value, 'UTF8'), ', ' ORDER BY f.id) "
                         "FROM addresspelgar.entry e JOIN addresspelgar.account a ON a.id = e.account_id "
                         "JOIN addresspelgar.field f ON f.entry_id = e.id WHERE a.user_id = '" +
                         role + "' GROUP BY e.display_name");
    }

    void dropRole(const std::string &role) const
    {
        // Other tests change the cluster's roles meanwhile.
        TestCluster::retried([&] { TestCluster::adminExec(database(), "DROP ROLE IF EXISTS " + role); });
    }
};

TEST_F(PostgresStoreToolTest, AnAddedPersonIsInTheSystemBookAtOnceAndListedUntilTheyLogIn)
{
    // The password is passed on standard input ending in a newline; the empty-password case below
    // shows that the newline is not part of it.
    const Run added =
        tool("--add-person tool_carol --name 'Carol Jones' --email carol@example.org --password-stdin",
             std::string(TestCluster::Password) + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "set up tool_carol\n");
    // The entry is there before the person has ever logged in; its fields are the surname and
    // given name taken from --name, then the role and the e-mail.
    EXPECT_EQ(directoryEntry("tool_carol"), "Carol Jones: Jones, Carol, tool_carol, carol@example.org");

    const Run before = tool("--list-people");
    ASSERT_EQ(before.status, 0) << before.err;
    // The output is a tab-separated header plus one row per person; before the first login the row
    // shows "no" and 1 book.
    EXPECT_EQ(before.out, "role\tname\te-mail\tlogged in\tbooks\ntool_carol\tCarol Jones\tcarol@example.org\tno\t1\n");

    Variant carol = loginAs("tool_carol", TestCluster::Password);
    carol.get("AddressBooks").call("Add", {"Carol's clients"});
    // After a login and one added book the same row shows "yes" and 2 books.
    EXPECT_THAT(tool("--list-people").out, HasSubstr("tool_carol\tCarol Jones\tcarol@example.org\tyes\t2\n"));
    // Dropped explicitly, since the role outlives the test's database.
    dropRole("tool_carol");
}

TEST_F(PostgresStoreToolTest, SetPersonChangesNameEmailAndPasswordEverywhereTheyShow)
{
    ASSERT_EQ(tool("--add-person tool_dave --name 'Dave Brown' --email dave@example.org --password-stdin",
                   std::string(TestCluster::Password) + "\n")
                  .status,
              0);
    // Changing only --name leaves the e-mail as it was and splits the new name into the entry's
    // fields again.
    const Run named = tool("--set-person tool_dave --name 'David Green'");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "changed tool_dave\n");
    EXPECT_EQ(directoryEntry("tool_dave"), "David Green: Green, David, tool_dave, dave@example.org");

    // The e-mail and the password change in one call; afterwards the new password logs in and the
    // old one is refused.
    ASSERT_EQ(tool("--set-person tool_dave --email david@example.net --password-stdin", "a-new-password\n").status, 0);
    EXPECT_EQ(directoryEntry("tool_dave"), "David Green: Green, David, tool_dave, david@example.net");
    Variant account = loginAs("tool_dave", "a-new-password");
    EXPECT_EQ(account.get("Name").string(), "David Green");
    EXPECT_EQ(account.get("EMail").string(), "david@example.net");
    EXPECT_THAT(failure([&] { loginAs("tool_dave", TestCluster::Password); }),
                HasSubstr("password authentication failed"));

    // Status 1 is a refusal for an unknown person and status 2 is a usage error for a call with
    // nothing to change; the entry check after them shows that neither changed anything.
    const Run nobody = tool("--set-person tool_nobody --name 'No One'");
    EXPECT_EQ(nobody.status, 1);
    EXPECT_THAT(nobody.err, HasSubstr("'tool_nobody' is not a person of this store"));
    const Run nothing = tool("--set-person tool_dave");
    EXPECT_EQ(nothing.status, 2);
    EXPECT_THAT(nothing.err, HasSubstr("--set-person needs --name, --email, --password or --password-stdin"));
    EXPECT_EQ(directoryEntry("tool_dave"), "David Green: Green, David, tool_dave, david@example.net");
    dropRole("tool_dave");
}

TEST_F(PostgresStoreToolTest, RemovePersonTakesTheirBooksEntryAndRoleAllOrNothing)
{
    ASSERT_EQ(tool("--add-person tool_erin --name 'Erin White' --email erin@example.org --password-stdin",
                   std::string(TestCluster::Password) + "\n")
                  .status,
              0);
    {
        Variant books = loginAs("tool_erin", TestCluster::Password).get("AddressBooks");
        books.call("Add", {"Erin's"}).get("AddressBookEntries").call("Add", {"A friend"});
    }
    login("alice"); // another person, who stays

    // A role that owns something in the database cannot be dropped: nothing
    // of the person goes.
    TestCluster::adminExec(database(), "CREATE TABLE erins_own(x int); ALTER TABLE erins_own OWNER TO tool_erin");
    // The DROP ROLE cannot succeed while the role owns the table, and the two books and the
    // working login checked next show that nothing of the person was removed.
    const Run refused = tool("--remove-person tool_erin");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("Cannot remove the person"));
    EXPECT_THAT(refused.err, HasSubstr("tool_erin"));
    // 2 books: the one the person had before logging in, as the list shows in the first test, plus
    // the one added above.
    EXPECT_EQ(adminText("SELECT count(*)::text FROM addresspelgar.book b JOIN addresspelgar.account a "
                        "ON a.id = b.account_id WHERE a.user_id = 'tool_erin'"),
              "2");
    EXPECT_EQ(loginAs("tool_erin", TestCluster::Password).get("UserID").string(), "tool_erin");

    // With the table gone the role owns nothing, and the removal goes through.
    TestCluster::adminExec(database(), "DROP TABLE erins_own");
    const Run removed = tool("--remove-person tool_erin");
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed tool_erin with 2 books, their entry of the system address book and their role\n");
    EXPECT_EQ(adminText("SELECT count(*)::text FROM addresspelgar.account WHERE user_id = 'tool_erin'"), "0");
    EXPECT_EQ(adminText("SELECT count(*)::text FROM addresspelgar.book WHERE name = 'Erin''s'"), "0");
    // Both the person's entry in the system book and the entry added to their own book are gone.
    EXPECT_EQ(adminText("SELECT count(*)::text FROM addresspelgar.entry WHERE display_name IN "
                        "('Erin White', 'A friend')"),
              "0");
    EXPECT_EQ(adminText("SELECT count(*)::text FROM pg_roles WHERE rolname = 'tool_erin'"), "0");
    // Only the other person, who logged in above, is left in the list.
    EXPECT_EQ(tool("--list-people").out, "role\tname\te-mail\tlogged in\tbooks\nalice\tName of alice\talice@example.org\tyes\t1\n");

    // A second removal finds no such person and exits with 1.
    const Run again = tool("--remove-person tool_erin");
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("'tool_erin' is not a person of this store"));
}

TEST_F(PostgresStoreToolTest, APersonRemovedWhileTheirProgramIsOpenIsToldSoThenAndAtTheNextLogin)
{
    ASSERT_EQ(tool("--add-person tool_ivy --name 'Ivy Stone' --email ivy@example.org --password-stdin",
                   std::string(TestCluster::Password) + "\n")
                  .status,
              0);
    Variant books = loginAs("tool_ivy", TestCluster::Password).get("AddressBooks");
    Variant own = books.call("Add", {"Ivy's"});
    // The person's session stays open while their role is removed underneath it.
    const Run removed = tool("--remove-person tool_ivy");
    ASSERT_EQ(removed.status, 0) << removed.err;

    // Every kind of call the open program makes next: reading the list,
    // reading a book, changing one.
    const std::function<void()> calls[] = {
        [&] { books.get("Count"); },
        [&] { own.get("AddressBookEntries").get("Count"); },
        [&] { own.get("AddressBookEntries").call("Add", {"A friend"}); },
    };
    // Each kind of call must fail with the same message saying that the role is gone or has lost
    // its right to the store.
    for (const auto &call : calls) {
        const std::string text = failure(call);
        EXPECT_THAT(text, HasSubstr("no longer one of the store's people, or has no right to the store"));
    }
    // A new login fails with a different message, saying that the role is not one of the store's
    // people.
    EXPECT_THAT(failure([&] { loginAs("tool_ivy", TestCluster::Password); }),
                HasSubstr("the role is not one of the store's people (an administrator may have removed it)"));
}

TEST_F(PostgresStoreToolTest, CopyingIntoANewDatabaseCreatesTheStoreThere)
{
    const std::string sqlite = (folder() / "source.sqlite").string();
    // --load into a SQLite path makes the source store for the copy.
    ASSERT_EQ(tool("--load '" COLLAB_DEMO_FILE "'", {}, sqlite).status, 0);
    // An empty database made for this test and dropped at its end.
    const std::string empty = TestCluster::createDatabase();

    const Run copied = tool("--copy-to '" + TestCluster::uri(empty) + "'", {}, sqlite);
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_THAT(copied.out, HasSubstr("created the store in postgresql://addresspelgar_admin@/" + empty));
    EXPECT_THAT(copied.out, HasSubstr("both dump the same"));
    // The cluster password, taken from the environment, must not appear in the URI that the output
    // prints.
    EXPECT_THAT(copied.out, ::testing::Not(HasSubstr(std::getenv("ADDRESSPELGAR_TEST_PGPASSWORD"))));

    // Into a store that holds accounts already: refused, as before.
    const Run again = tool("--copy-to '" + TestCluster::uri(empty) + "'", {}, sqlite);
    // The second copy finds the accounts of the first one and is refused with status 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("already holds accounts"));
    EXPECT_THAT(again.out, ::testing::Not(HasSubstr("created the store")));
    TestCluster::dropDatabase(empty);
}

TEST_F(PostgresStoreToolTest, AddPersonGivesACopiedAccountItsRoleAndSaysWhatItMade)
{
    // A store copied from SQLite holds its accounts' people, but no roles.
    const std::string sqlite = (folder() / "source.sqlite").string();
    {
        // Logging in on the SQLite store directly makes that account there; the scope closes the
        // store before the tool copies it.
        store::Store source(backend::openBackend(store::StoreOptions{sqlite, false, {}, {}}));
        source.login(user("tool_gina"));
    }
    ASSERT_EQ(tool("--copy-to '" + TestCluster::uri(database()) + "'", {}, sqlite).status, 0);
    dropRole("tool_gina"); // left by an earlier run

    // Another name or e-mail than the store's is not taken silently.
    const Run renamed =
        tool("--add-person tool_gina --name 'Other Name' --email other@example.org --password-stdin",
             std::string(TestCluster::Password) + "\n");
    // A name or e-mail that differs from the copied account's is refused with status 1, and no
    // role is made, as the pg_roles count shows.
    EXPECT_EQ(renamed.status, 1);
    EXPECT_THAT(renamed.err, HasSubstr("the store has 'tool_gina' already, as 'Name of tool_gina' "
                                       "<tool_gina@example.org>; addresspelgar-store --set-person tool_gina"));
    EXPECT_EQ(adminText("SELECT count(*)::text FROM pg_roles WHERE rolname = 'tool_gina'"), "0");

    // The step after a copy: the role alone, name and e-mail as copied.
    const Run copied = tool("--add-person tool_gina --password-stdin", std::string(TestCluster::Password) + "\n");
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "set up the role of tool_gina, with the password given; their name and e-mail stay as "
                          "the store has them\n");
    // The name comes from the copied account, not from the command.
    EXPECT_EQ(loginAs("tool_gina", TestCluster::Password).get("Name").string(), "Name of tool_gina");
    // Set up already: nothing to do is no success.
    const Run again = tool("--add-person tool_gina --name 'Name of tool_gina' --email tool_gina@example.org "
                           "--password-stdin",
                           "another password\n");
    // Adding once more, even with the same name and e-mail, exits with 1 and leaves the password
    // alone: the old one still logs in.
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("tool_gina was set up already, so nothing was changed; addresspelgar-store "
                                     "--set-person tool_gina changes"));
    EXPECT_EQ(loginAs("tool_gina", TestCluster::Password).get("Name").string(), "Name of tool_gina");

    // A role the database server has already, from another store.
    dropRole("tool_hank");
    // retried because role changes may collide with other tests using the same cluster.
    TestCluster::retried([&] {
        TestCluster::adminExec(database(), "CREATE ROLE tool_hank LOGIN PASSWORD '" +
                                               std::string(TestCluster::Password) + "'");
    });
    const Run existing = tool("--add-person tool_hank --name 'Hank Hill' --email hank@example.org --password-stdin",
                              "ignored password\n");
    // The role already exists in the cluster, so the tool keeps its password and ignores the one
    // on standard input; that is why the login below uses the role's own password.
    ASSERT_EQ(existing.status, 0) << existing.err;
    EXPECT_EQ(existing.out,
              "set up tool_hank with the role tool_hank that the database server has already: its password stays "
              "as it was\n");
    EXPECT_EQ(loginAs("tool_hank", TestCluster::Password).get("Name").string(), "Hank Hill");
    dropRole("tool_gina");
    dropRole("tool_hank");
}

TEST_F(PostgresStoreToolTest, AddPersonRefusesRolesThatAreNoPersonsAndEmptyTexts)
{
    // Roles no person may have, each for its reason.
    dropRole("tool_super");
    dropRole("tool_team");
    dropRole("tool_member");
    // A superuser, a role that cannot log in, and a login role that is a member of that group
    // role.
    TestCluster::retried([&] {
        TestCluster::adminExec(database(), "CREATE ROLE tool_super SUPERUSER LOGIN; CREATE ROLE tool_team NOLOGIN; "
                                           "CREATE ROLE tool_member LOGIN IN ROLE tool_team");
    });
    struct Case {
        std::string role;
        const char *reason;
    };
    // The administrator's role name comes from the environment; the tool runs as that role.
    const std::string admin = std::getenv("ADDRESSPELGAR_TEST_PGUSER");
    const Case cases[] = {
        {admin, "is your own role, the store's administrator's"},
        {"addresspelgar_user", "is the store's group role, which every person belongs to"},
        {"tool_super", "is a superuser"},
        {"tool_team", "cannot log in (a group role)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        const Run refused = tool("--add-person " + c.role + " --name 'Some One' --email one@example.org "
                                 "--password-stdin",
                                 std::string(TestCluster::Password) + "\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.err, HasSubstr(c.reason));
        // After each refusal the list shows only its header, so no person was added.
        EXPECT_EQ(tool("--list-people").out, "role\tname\te-mail\tlogged in\tbooks\n");
    }
    // A login role of its own is a person's, and removable again.
    TestCluster::adminExec(database(), "REVOKE tool_team FROM tool_member");
    TestCluster::adminExec(database(), "GRANT tool_member TO tool_team");
    const Run group = tool("--add-person tool_member --name 'Some One' --email one@example.org --password-stdin",
                           std::string(TestCluster::Password) + "\n");
    EXPECT_EQ(group.status, 1);
    EXPECT_THAT(group.err, HasSubstr("has other roles as members (a group role)"));
    TestCluster::adminExec(database(), "REVOKE tool_member FROM tool_team");
    const Run added = tool("--add-person tool_member --name 'Some One' --email one@example.org --password-stdin",
                           std::string(TestCluster::Password) + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    {
        // removePerson retries, because the drop of the role may collide with role changes made by
        // other tests.
        const Run removed = removePerson("tool_member");
        EXPECT_EQ(removed.status, 0) << removed.err;
    }

    // Empty texts: a password no one can log in with, a blank name or e-mail.
    const Run noPassword = tool("--add-person tool_jill --name 'Jill Lee' --email jill@example.org --password-stdin",
                                "\n");
    // A newline alone gives an empty password, which is refused with status 1 before any role is
    // made.
    EXPECT_EQ(noPassword.status, 1);
    EXPECT_THAT(noPassword.err, HasSubstr("the password is empty"));
    EXPECT_EQ(adminText("SELECT count(*)::text FROM pg_roles WHERE rolname = 'tool_jill'"), "0");
    for (const char *blank : {"--add-person tool_jill --name '' --email jill@example.org --password-stdin",
                              "--add-person tool_jill --name 'Jill Lee' --email '' --password-stdin",
                              "--set-person tool_jill --name ''", "--set-person tool_jill --email ''"}) {
        SCOPED_TRACE(blank);
        const Run refused = tool(blank, std::string(TestCluster::Password) + "\n");
        // Blank texts are usage errors with status 2 for both commands. This holds even for
        // --set-person on a role the store does not have, so the blank check comes before the
        // person is looked up.
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr("--name and --email take a name and an e-mail, not an empty text"));
    }
    // On a terminal the password is asked twice: a typo sets nothing.
    const Run typo = onTerminal("--add-person tool_jill --name 'Jill Lee' --email jill@example.org",
                                std::string(TestCluster::Password) + "\nsomething else\n");
    EXPECT_EQ(typo.status, 1);
    EXPECT_THAT(typo.out, HasSubstr("password for the new role, again: "));
    EXPECT_THAT(typo.out, HasSubstr("the two passwords typed differ; nothing was changed"));
    EXPECT_EQ(adminText("SELECT count(*)::text FROM pg_roles WHERE rolname = 'tool_jill'"), "0");
    const Run typedTwice = onTerminal("--add-person tool_jill --name 'Jill Lee' --email jill@example.org",
                                      std::string(TestCluster::Password) + "\n" + TestCluster::Password + "\n");
    EXPECT_EQ(typedTwice.status, 0) << typedTwice.out;
    EXPECT_EQ(loginAs("tool_jill", TestCluster::Password).get("Name").string(), "Jill Lee");
    {
        const Run removed = removePerson("tool_jill");
        EXPECT_EQ(removed.status, 0) << removed.err;
    }

    // A role new to the store needs --name and --email; only an account that is already in the
    // store, such as a copied one, can be added with the password alone.
    const Run newWithoutName = tool("--add-person tool_jill --password-stdin", std::string(TestCluster::Password) + "\n");
    EXPECT_EQ(newWithoutName.status, 1);
    EXPECT_THAT(newWithoutName.err, HasSubstr("is new to the store, so --add-person needs their --name and --email"));
    // These roles belong to the cluster, so they are removed at the end of the test.
    dropRole("tool_super");
    dropRole("tool_team");
    dropRole("tool_member");
}

TEST_F(PostgresStoreToolTest, MigratingADatabaseTheRoleDoesNotOwnSaysWhoMustOwnIt)
{
    // An administrator's role as it should be, in a database the superuser
    // made (and so owns).
    const std::string theirs = TestCluster::createDatabase();
    TestCluster::retried([&] {
        TestCluster::adminExec(database(), "CREATE ROLE tool_keeper LOGIN CREATEROLE CREATEDB PASSWORD '" +
                                               std::string(TestCluster::Password) + "'");
    });
    // The role has no rights in a database the superuser owns, so --migrate fails with
    // PostgreSQL's permission error plus the tool's note about who must own the database.
    const Run refused = tool("--migrate", {}, TestCluster::uri(theirs, "tool_keeper"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("permission denied for database"));
    EXPECT_THAT(refused.err, HasSubstr("the role that creates the store must own the database"));

    // Once the role owns the database, --migrate creates the store and reports its version.
    TestCluster::adminExec(database(), "ALTER DATABASE " + theirs + " OWNER TO tool_keeper");
    const Run owned = tool("--migrate", {}, TestCluster::uri(theirs, "tool_keeper"));
    EXPECT_EQ(owned.status, 0) << owned.err;
    EXPECT_THAT(owned.out, HasSubstr("created the store at version"));
    TestCluster::dropDatabase(theirs);
    dropRole("tool_keeper");
}

} // namespace
} // namespace collab::tests
