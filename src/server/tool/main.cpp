// addresspelgar-store: the administrator's tool for address book stores:
// creates and upgrades a store, sets up the people of a shared one, loads
// demo samples, shows what a store holds, copies a whole store to another
// (SQLite to PostgreSQL and back) and checks every page of a SQLite store.

#include "admin/DemoLoader.h"
#include "admin/StoreCopy.h"
#include "admin/StoreDump.h"
#include "backend/Backends.h"
#include "store/OsUser.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreLocation.h"
#include "store/StoreSettings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using collab::store::Store;
using collab::store::StoreLocation;

// The defaults shown are resolved from the current environment, so they are the running user's
// paths. It goes to standard output for --help and to standard error on a usage error.
void usage(std::ostream &out)
{
    out << "usage: addresspelgar-store [--store STORE] COMMAND...\n"
           "  --store STORE   a SQLite file, or a PostgreSQL connection URI (postgresql://...)\n"
           "                  (default: $"
        << StoreLocation::Variable << ", else the store setting in "
        << collab::store::StoreSettings::file().string() << ",\n                  else "
        << StoreLocation::defaultPath().string() << ")\n"
           "  --version       print the version and end\n"
           "commands, run in this order when several are given:\n"
           "  --check         check every page of a SQLite store (it reads the whole file:\n"
           "                  some 15 s per GB when cached, 35 s and more from disk) and\n"
           "                  print \"ok\" or the problems, one to a line; exit status 0\n"
           "                  when ok, else 1, and then the other commands do not run.\n"
           "                  A login checks only the store's layout\n"
           "  --migrate       create the store, or upgrade it to this version\n"
           "  --add-person ROLE --name NAME --email ADDRESS [--password-stdin]\n"
           "                  set up a person of a PostgreSQL store: a login role (its\n"
           "                  password read from standard input, or asked for twice), its\n"
           "                  rights, and the name and e-mail of its account\n"
           "                  (their account, and their entry in the system address book, are\n"
           "                  made at once). For a person the store has already (an account\n"
           "                  --copy-to copied) --name and --email may be left out: it sets\n"
           "                  up their role. Refused for the administrator's own role, the\n"
           "                  store's group role, a superuser and any other role that is not\n"
           "                  a person's login role, and for a person set up already\n"
           "  --set-person ROLE [--name NAME] [--email ADDRESS] [--password | --password-stdin]\n"
           "                  change a person's name or e-mail (in their account and their\n"
           "                  entry of the system address book too) or their role's password\n"
           "                  (asked for, or read from standard input), all at once\n"
           "  --remove-person ROLE\n"
           "                  remove a person, in one transaction: their account with all\n"
           "                  their own books, their entry of the system address book, and\n"
           "                  their role (roles are the whole server's: it goes from every\n"
           "                  database)\n"
           "  --list-people   list the people of a PostgreSQL store, one a line, tab-separated:\n"
           "                  role, name, e-mail, whether they have logged in, how many books\n"
           "                  of their own they have\n"
           "  --load FILE     load a demo sample for the current user (see data/demo-store.txt)\n"
           "  --copy-to STORE copy the whole store into another, empty one, then check\n"
           "                  that both hold the same by dumping them; a PostgreSQL database\n"
           "                  that holds no store yet gets one first (as --migrate makes it).\n"
           "                  On a terminal it shows how many accounts and entries are\n"
           "                  copied\n"
           "  --dump          print the accounts, books, entries and fields of the store\n";
}

// The command line, parsed.
struct Commands {
    // Each field holds the value that follows its option; a repeated option keeps its last value.
    // An unset store means the configured location is used.
    std::optional<std::string> store, load, copyTo, person, changed, removed, name, email;
    // When both password flags are given, standard input wins, because readPassword is passed
    // passwordStdin.
    bool check = false, migrate = false, dump = false, passwordStdin = false, password = false, list = false;

    // Whether a command needs the store opened as a store.
    bool opensStore() const { return load || copyTo || dump; }
    // --store, --name, --email and the password flags are not commands on their own, so a command
    // line with only them counts as none and gets the usage with status 2.
    bool any() const { return check || migrate || person || changed || removed || list || opensStore(); }
};

// A store that is not there yet is made only when create is set (not for
// --dump and a copy's source, which only read), and the folders it is to
// stand in only at the default location.
std::unique_ptr<Store> openStore(const std::string &setting, bool create, bool atDefaultLocation)
{
    collab::store::StoreOptions options;
    options.path = setting;
    options.createStore = create;
    options.createFolders = atDefaultLocation;
    // Loading and copying make the accounts of others.
    options.forOthers = true;
    return std::make_unique<Store>(collab::backend::openBackend(options));
}

// One line typed on the terminal without echo.
std::string readQuietly(const std::string &prompt)
{
    std::cerr << prompt << ": " << std::flush;
    termios saved{};
    // The current terminal settings are kept in saved and restored as soon as the line is read, so
    // echo comes back even after an empty line.
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only ECHO is cleared, so line editing and ending the line with Enter work as usual.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string line;
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // Ends the prompt's line, since the Enter the user typed was not echoed.
    std::cerr << '\n';
    return line;
}

// A password from the first line of standard input, or typed twice on the
// terminal (a typo would set a password no one knows). An empty one is
// refused: a role with it could never log in.
std::string readPassword(bool fromStdin, const std::string &prompt = "password for the new role")
{
    std::string password;
    // Standard input is read when the flag asks for it or when it is not a terminal, so a piped
    // password needs no flag. Only the first line is taken, without its newline.
    if (fromStdin || !isatty(STDIN_FILENO)) {
        std::getline(std::cin, password);
    } else {
        password = readQuietly(prompt);
        // An empty first entry skips the second prompt and goes on to the empty-password refusal
        // below.
        if (!password.empty() && readQuietly(prompt + ", again") != password)
            throw std::runtime_error("the two passwords typed differ; nothing was changed");
    }
    if (password.empty())
        throw std::runtime_error("the password is empty, and a role with an empty password can never log in; "
                                 "nothing was changed");
    return password;
}

std::string dumped(Store &store)
{
    std::ostringstream out;
    collab::admin::StoreDump::write(store, out);
    // The first line names the store, which differs between the two.
    const std::string text = out.str();
    // If the text has no newline, find gives npos and npos + 1 wraps to 0, so the whole text is
    // kept.
    return text.substr(text.find('\n') + 1);
}

// --check: every page, then the layout. Prints "ok" or the problems; true
// when ok.
bool checkStore(const std::string &setting)
{
    // An empty list means the check passed. Each problem goes to standard output and the summary
    // to standard error; three problems end with "(3 problems)".
    const std::vector<std::string> problems = collab::backend::checkStoreFile(setting);
    if (problems.empty()) {
        std::cout << "ok\n";
        return true;
    }
    for (const std::string &problem : problems)
        std::cout << problem << '\n';
    std::cerr << "addresspelgar-store: the store " << setting << " is damaged or is not an address book store ("
              << problems.size() << (problems.size() == 1 ? " problem" : " problems") << ")\n";
    return false;
}

// --migrate
void migrateStore(const std::string &setting, const Commands &commands)
{
    // The second argument is true only when neither --store nor a configured setting chose the
    // store, the same test run uses for making folders.
    const collab::store::Migration migration =
        collab::backend::migrateStore(setting, !commands.store && !StoreLocation::isSet());
    // Equal versions mean nothing was done, and from 0 means there was no store before: from 0 to
    // 5 prints "created the store at version 5".
    if (migration.from == migration.to)
        std::cout << "the store is at version " << migration.to << " already\n";
    else if (migration.from == 0)
        std::cout << "created the store at version " << migration.to << '\n';
    else
        std::cout << "upgraded the store from version " << migration.from << " to " << migration.to << '\n';
}

// --add-person
void addPerson(const std::string &setting, const Commands &commands)
{
    // A name or e-mail not given is the store's, for a person it has already
    // (an account copied from another store).
    collab::store::UserIdentity identity;
    identity.userId = *commands.person;
    // With --name the identity is rebuilt from the role and the name by OsUser::fromPasswd;
    // without it, only userId and email are filled in.
    if (commands.name)
        identity = collab::store::OsUser::fromPasswd(*commands.person, *commands.name, "");
    // Set last, so it replaces whatever the rebuild put there; with no --email it is empty.
    identity.email = commands.email.value_or("");
    const std::string &role = *commands.person;
    const collab::backend::PersonSetUp setUp =
        collab::backend::addPerson(setting, identity, readPassword(commands.passwordStdin));
    // person and role tell which parts the call made. Both means a fresh setup, only person means
    // the role already existed, and only role means the account was already there. Neither means
    // nothing was left to do, which ends the run with status 1.
    if (setUp.person && setUp.role)
        std::cout << "set up " << role << '\n';
    else if (setUp.person)
        std::cout << "set up " << role << " with the role " << role
                  << " that the database server has already: its password stays as it was\n";
    else if (setUp.role)
        // An account copied from another store: a person without a role yet.
        std::cout << "set up the role of " << role << ", with the password given; their name and e-mail stay as "
                  << "the store has them\n";
    else
        throw std::runtime_error(role + " was set up already, so nothing was changed; addresspelgar-store "
                                 "--set-person " + role + " changes their name, e-mail or password");
}

// --set-person
void setPerson(const std::string &setting, const Commands &commands)
{
    // The name and e-mail stay unset when they are not given, and the password is filled in only
    // when a password flag asks for one.
    collab::backend::PersonChange change{commands.name, commands.email, std::nullopt};
    if (commands.password || commands.passwordStdin)
        change.password = readPassword(commands.passwordStdin, "new password for the role");
    collab::backend::setPerson(setting, *commands.changed, change);
    std::cout << "changed " << *commands.changed << '\n';
}

// --remove-person
void removePerson(const std::string &setting, const std::string &role)
{
    // The count is of the person's own books, and one book prints "1 book".
    const std::int64_t books = collab::backend::removePerson(setting, role);
    std::cout << "removed " << role << " with " << books << (books == 1 ? " book" : " books")
              << ", their entry of the system address book and their role\n";
}

// --list-people
void listPeople(const std::string &setting)
{
    // A header row in the same tab-separated layout as the rows below it.
    std::cout << "role\tname\te-mail\tlogged in\tbooks\n";
    for (const collab::backend::PersonSummary &person : collab::backend::listPeople(setting))
        std::cout << person.role << '\t' << person.name << '\t' << person.email << '\t'
                  << (person.loggedIn ? "yes" : "no") << '\t' << person.books << '\n';
}

// --load: false when the file cannot be read.
bool load(Store &store, const std::string &file)
{
    std::ifstream input(file);
    if (!input) {
        std::cerr << "addresspelgar-store: cannot open " << file << ": " << std::strerror(errno) << '\n';
        return false;
    }
    // The sample is loaded for the user who runs the tool; the file name is passed along with the
    // stream.
    const auto summary = collab::admin::DemoLoader::load(store, collab::store::OsUser::current(), input, file);
    std::cout << "loaded " << summary.accounts << " accounts, " << summary.books << " books, " << summary.entries
              << " entries, " << summary.fields << " fields into " << store.location() << '\n';
    return true;
}

// --copy-to: false when the copy does not dump as the store does.
bool copyTo(Store &store, const std::string &targetSetting)
{
    // The "created" line is printed only when createIfMissing reports that it made a store. The
    // target is then opened with create set but without making folders.
    if (collab::backend::createIfMissing(targetSetting))
        std::cout << "created the store in " << collab::backend::shownSetting(targetSetting) << '\n';
    const std::unique_ptr<Store> target = openStore(targetSetting, true, false);
    collab::admin::StoreCopy::Progress progress;
    // Progress is shown only when standard error is a terminal, so output sent to a file carries
    // no carriage-return lines.
    if (isatty(STDERR_FILENO))
        progress = [](const collab::admin::StoreCopy::Step &step) {
            // Each step rewrites the same line through \r, and the newline comes once every
            // account is copied: "copied 3 of 3 accounts, 120 entries".
            std::cerr << "\rcopied " << step.accounts << " of " << step.ofAccounts << " accounts, " << step.entries
                      << " entries" << (step.accounts == step.ofAccounts ? "\n" : "") << std::flush;
        };
    const auto summary = collab::admin::StoreCopy::copy(store, *target, progress);
    // Both stores are dumped without their first line and compared as text. Any difference ends
    // the run with status 1 and leaves the copy as it is.
    if (dumped(store) != dumped(*target)) {
        std::cerr << "addresspelgar-store: the copy in " << target->location()
                  << " differs from the store (compare their --dump)\n";
        return false;
    }
    std::cout << "copied " << summary.accounts << " accounts, " << summary.books << " books, " << summary.entries
              << " entries, " << summary.fields << " fields to " << target->location() << "; both dump the same\n";
    return true;
}

// Runs the commands in their order; the exit status.
int run(const Commands &commands)
{
    // --store wins. Otherwise the configured location is resolved once, here, which can throw for
    // a bad settings file; main then reports it with status 1.
    const std::string setting = commands.store ? *commands.store : StoreLocation::configured().string();
    // First, so that nothing is loaded into or copied from a damaged store.
    if (commands.check && !checkStore(setting))
        return 1;
    // The person commands each make their own backend call on the same setting, and one that
    // throws stops those after it.
    if (commands.migrate)
        migrateStore(setting, commands);
    if (commands.person)
        addPerson(setting, commands);
    if (commands.changed)
        setPerson(setting, commands);
    if (commands.removed)
        removePerson(setting, *commands.removed);
    if (commands.list)
        listPeople(setting);
    // Only --load, --copy-to and --dump need an opened Store; without them the run ends here with
    // status 0.
    if (!commands.opensStore())
        return 0;
    // A missing store is created only for --load, and its folders only when the location is the
    // default one.
    const std::unique_ptr<Store> store =
        openStore(setting, commands.load.has_value(), !commands.store && !StoreLocation::isSet());
    // Load, then copy, then dump, so a copy or dump in the same run includes what was just loaded.
    if (commands.load && !load(*store, *commands.load))
        return 1;
    if (commands.copyTo && !copyTo(*store, *commands.copyTo))
        return 1;
    if (commands.dump)
        collab::admin::StoreDump::write(*store, std::cout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Commands commands;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that takes a value maps to the field it fills; any other argument gives null.
        std::optional<std::string> *valued = argument == "--store"        ? &commands.store
                                             : argument == "--load"       ? &commands.load
                                             : argument == "--copy-to"    ? &commands.copyTo
                                             : argument == "--add-person" ? &commands.person
                                             : argument == "--set-person" ? &commands.changed
                                             : argument == "--remove-person" ? &commands.removed
                                             : argument == "--name"       ? &commands.name
                                             : argument == "--email"      ? &commands.email
                                                                          : nullptr;
        // The next argument is taken as the value even when it starts with --. A value option
        // given last has no value, so it falls through the flags and is reported as an unexpected
        // argument with status 2.
        if (valued && i + 1 < argc) {
            *valued = argv[++i];
        } else if (argument == "--dump") {
            commands.dump = true;
        } else if (argument == "--check") {
            commands.check = true;
        } else if (argument == "--migrate") {
            commands.migrate = true;
        } else if (argument == "--password-stdin") {
            commands.passwordStdin = true;
        } else if (argument == "--password") {
            commands.password = true;
        } else if (argument == "--list-people") {
            commands.list = true;
        } else if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else if (argument == "--version") {
            std::cout << "addresspelgar-store " ADDRESSPELGAR_VERSION "\n";
            return 0;
        } else {
            std::cerr << "addresspelgar-store: unexpected argument '" << argument << "'\n";
            usage(std::cerr);
            return 2;
        }
    }
    // No command was given: the usage goes to standard error with status 2, the status of every
    // command-line error.
    if (!commands.any()) {
        usage(std::cerr);
        return 2;
    }
    // An empty name or e-mail would be shown as one in everyone's system
    // address book.
    if ((commands.name && commands.name->empty()) || (commands.email && commands.email->empty())) {
        std::cerr << "addresspelgar-store: --name and --email take a name and an e-mail, not an empty text\n";
        return 2;
    }
    // Both options share one password and one --name and --email, so taking them together would be
    // ambiguous.
    if (commands.person && commands.changed) {
        std::cerr << "addresspelgar-store: --add-person and --set-person take one person at a time\n";
        return 2;
    }
    // A --set-person with nothing to change is refused before the store is touched.
    if (commands.changed && !commands.name && !commands.email && !commands.password && !commands.passwordStdin) {
        std::cerr << "addresspelgar-store: --set-person needs --name, --email, --password or --password-stdin\n";
        return 2;
    }
    // Any std::exception from a command ends here with its message and status 1; the commands that
    // already ran keep their effects.
    try {
        return run(commands);
    } catch (const std::exception &error) {
        std::cerr << "addresspelgar-store: " << error.what() << '\n';
        return 1;
    }
}
