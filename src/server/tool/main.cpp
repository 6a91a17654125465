// addresspelgar-store: the administrator's tool for address book stores:
// creates and upgrades a store, sets up the people of a shared one, loads
// demo samples, shows what a store holds and copies a whole store to
// another (SQLite to PostgreSQL and back).

#include "demo/DemoLoader.h"
#include "demo/StoreCopy.h"
#include "demo/StoreDump.h"
#include "postgres/Connection.h"
#include "postgres/PgError.h"
#include "postgres/PostgresSchema.h"
#include "store/OsUser.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreLocation.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>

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
           "  --migrate       create the store, or upgrade it to this version (PostgreSQL)\n"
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

} // namespace

int main(int argc, char **argv)
{
    std::optional<std::string> storeSetting, loadFile, copyTarget, person, name, email;
    bool dump = false, migrate = false, passwordStdin = false;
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
    if (!loadFile && !dump && !migrate && !copyTarget && !person) {
        usage(std::cerr);
        return 2;
    }
    if (person && (!name || !email)) {
        std::cerr << "addresspelgar-store: --add-person needs --name and --email\n";
        return 2;
    }

    const std::string setting = storeSetting ? *storeSetting : StoreLocation::configured().string();
    try {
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
        collab::store::Store store(collab::store::StoreOptions{setting, false, {}});
        if (migrate && !collab::store::Store::isPostgresUri(setting))
            std::cout << "the store is at version 1\n";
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
