// addresspelgar-store: the administrator's tool for address book stores:
// creates and upgrades a store, sets up the people of a shared one, loads
// demo samples, shows what a store holds, copies a whole store to another
// (SQLite to PostgreSQL and back) and checks every page of a SQLite store.

#include "demo/DemoLoader.h"
#include "demo/StoreCopy.h"
#include "demo/StoreDump.h"
#include "postgres/Connection.h"
#include "postgres/PgError.h"
#include "postgres/PostgresSchema.h"
#include "sqlite/Database.h"
#include "sqlite/SqliteError.h"
#include "store/OsUser.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreLocation.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using collab::store::StoreLocation;

void usage(std::ostream &out)
{
    out << "usage: addresspelgar-store [--store STORE] COMMAND...\n"
           "  --store STORE   a SQLite file, or a PostgreSQL connection URI (postgresql://...)\n"
           "                  (default: $"
        << StoreLocation::Variable << ", else " << StoreLocation::defaultPath().string()
        << ")\n"
           "commands, run in this order when several are given:\n"
           "  --check         check every page of a SQLite store (it reads the whole file:\n"
           "                  some 15 s per GB when cached, 35 s and more from disk) and\n"
           "                  print \"ok\" or the problems, one to a line; exit status 0\n"
           "                  when ok, else 1, and then the other commands do not run.\n"
           "                  A login checks only the store's layout\n"
           "  --migrate       create the store, or upgrade it to this version\n"
           "  --add-person ROLE --name NAME --email ADDRESS [--password-stdin]\n"
           "                  set up a person of a PostgreSQL store: a login role (its\n"
           "                  password read from standard input, or asked for), its rights,\n"
           "                  and the name and e-mail its account gets at the first login\n"
           "  --load FILE     load a demo sample for the current user (see data/demo-store.txt)\n"
           "  --copy-to STORE copy the whole store into another, empty one, then check\n"
           "                  that both hold the same by dumping them\n"
           "  --dump          print the accounts, books, entries and fields of the store\n";
}

std::string readPassword(bool fromStdin)
{
    std::string password;
    if (fromStdin || !isatty(STDIN_FILENO)) {
        std::getline(std::cin, password);
        return password;
    }
    std::cerr << "password for the new role: " << std::flush;
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::getline(std::cin, password);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << '\n';
    return password;
}

std::string dumped(collab::store::Store &store)
{
    std::ostringstream out;
    collab::demo::StoreDump::write(store, out);
    // The first line names the store, which differs between the two.
    const std::string text = out.str();
    return text.substr(text.find('\n') + 1);
}

std::string postgresOnly(const std::string &setting, const char *command)
{
    if (!collab::store::Store::isPostgresUri(setting))
        throw collab::store::StoreError(std::string(command) +
                                        " is for a PostgreSQL store (postgresql://...); a SQLite store is "
                                        "created when it is first opened and has no roles");
    return setting;
}

// addresspelgar-store --check: every page, then the layout. The file is
// opened read-only and directly, not as a Store, so that a missing file is
// not created and a store that no longer opens can still be examined.
// Prints "ok" or the problems; true when ok.
bool checkStore(const std::string &setting)
{
    if (collab::store::Store::isPostgresUri(setting))
        throw collab::store::StoreError("--check is for a SQLite store; a PostgreSQL server checks its own pages");
    std::error_code error;
    if (!std::filesystem::is_regular_file(setting, error))
        throw collab::store::StoreError("there is no store file " + setting);
    std::vector<std::string> problems;
    try {
        collab::sqlite::Database db(setting, collab::sqlite::Database::Access::ReadOnly);
        // Another program may be writing: wait for it as the server does.
        db.setBusyTimeout(10000);
        problems = collab::store::Schema::integrityProblems(db);
        if (problems.empty()) {
            try {
                collab::store::Schema::check(db);
            } catch (const collab::store::StoreError &refused) {
                problems.push_back(std::string("the file is a sound database, but ") + refused.what());
            }
        }
    } catch (const collab::sqlite::SqliteError &failed) {
        // SQLITE_NOTADB or SQLITE_CORRUPT: the first pages, which the check
        // itself needs, are damaged; or the file cannot be read at all.
        problems.push_back(std::string("the check could not read the file: ") + failed.what());
    }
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

} // namespace

int main(int argc, char **argv)
{
    std::optional<std::string> storeSetting, loadFile, copyTarget, person, name, email;
    bool dump = false, migrate = false, passwordStdin = false, check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::optional<std::string> *valued = argument == "--store"        ? &storeSetting
                                             : argument == "--load"       ? &loadFile
                                             : argument == "--copy-to"    ? &copyTarget
                                             : argument == "--add-person" ? &person
                                             : argument == "--name"       ? &name
                                             : argument == "--email"      ? &email
                                                                          : nullptr;
        if (valued && i + 1 < argc) {
            *valued = argv[++i];
        } else if (argument == "--dump") {
            dump = true;
        } else if (argument == "--check") {
            check = true;
        } else if (argument == "--migrate") {
            migrate = true;
        } else if (argument == "--password-stdin") {
            passwordStdin = true;
        } else if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else {
            std::cerr << "addresspelgar-store: unexpected argument '" << argument << "'\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (!loadFile && !dump && !migrate && !copyTarget && !person && !check) {
        usage(std::cerr);
        return 2;
    }
    if (person && (!name || !email)) {
        std::cerr << "addresspelgar-store: --add-person needs --name and --email\n";
        return 2;
    }

    const std::string setting = storeSetting ? *storeSetting : StoreLocation::configured().string();
    try {
        // First, so that nothing is loaded into or copied from a damaged store.
        if (check && !checkStore(setting))
            return 1;
        if (!loadFile && !dump && !migrate && !copyTarget && !person)
            return 0;
        if (migrate && collab::store::Store::isPostgresUri(setting)) {
            collab::postgres::Connection connection(setting);
            const std::int32_t was = collab::postgres::PostgresSchema::migrate(connection);
            if (was == collab::postgres::PostgresSchema::Version)
                std::cout << "the store is at version " << was << " already\n";
            else
                std::cout << "upgraded the store from version " << was << " to "
                          << collab::postgres::PostgresSchema::Version << '\n';
        }
        if (person) {
            collab::postgres::Connection connection(postgresOnly(setting, "--add-person"));
            collab::store::UserIdentity identity = collab::store::OsUser::fromPasswd(*person, *name, "");
            identity.email = *email;
            collab::postgres::PostgresSchema::addPerson(connection, identity, readPassword(passwordStdin));
            std::cout << "set up " << *person << '\n';
        }
        // Opening a SQLite store upgrades an older layout; say which it was.
        std::optional<collab::store::Schema::State> before;
        if (migrate && !collab::store::Store::isPostgresUri(setting) && std::filesystem::exists(setting)) {
            collab::sqlite::Database db(setting, collab::sqlite::Database::Access::ReadOnly);
            db.setBusyTimeout(10000);
            before = collab::store::Schema::check(db);
        }
        collab::store::Store store(collab::store::StoreOptions{setting, false, {}});
        if (migrate && !collab::store::Store::isPostgresUri(setting)) {
            if (before == collab::store::Schema::State::Older)
                std::cout << "upgraded the store to version " << collab::store::Schema::Version << '\n';
            else
                std::cout << "the store is at version " << collab::store::Schema::Version << '\n';
        }
        if (loadFile) {
            std::ifstream input(*loadFile);
            if (!input) {
                std::cerr << "addresspelgar-store: cannot open " << *loadFile << ": " << std::strerror(errno) << '\n';
                return 1;
            }
            const auto summary =
                collab::demo::DemoLoader::load(store, collab::store::OsUser::current(), input, *loadFile);
            std::cout << "loaded " << summary.accounts << " accounts, " << summary.books << " books, "
                      << summary.entries << " entries, " << summary.fields << " fields into " << store.location()
                      << '\n';
        }
        if (copyTarget) {
            collab::store::Store target(collab::store::StoreOptions{*copyTarget, false, {}});
            const auto summary = collab::demo::StoreCopy::copy(store, target);
            if (dumped(store) != dumped(target)) {
                std::cerr << "addresspelgar-store: the copy in " << target.location()
                          << " differs from the store (compare their --dump)\n";
                return 1;
            }
            std::cout << "copied " << summary.accounts << " accounts, " << summary.books << " books, "
                      << summary.entries << " entries, " << summary.fields << " fields to " << target.location()
                      << "; both dump the same\n";
        }
        if (dump)
            collab::demo::StoreDump::write(store, std::cout);
    } catch (const collab::postgres::PgError &error) {
        std::cerr << "addresspelgar-store: the database server failed: " << error.what() << '\n';
        return 1;
    } catch (const std::exception &error) {
        std::cerr << "addresspelgar-store: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
