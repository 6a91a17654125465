/*
 * Finds the per-user settings file and reads the one store setting it may hold. store() resolves
 * the path with file(), then parses it line by line and throws StoreSettingsError prefixed with
 * the file name and, for a bad line, the line number. A missing file, or one with only blank and
 * comment lines, yields nothing. A value starting with ~/ is expanded against homeFolder().
 */
#include "StoreSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

namespace collab::store {

namespace {

constexpr const char *StoreKey = "store";

// HOME when it is non-empty, else the effective user's passwd home, else an empty path, which
// store() refuses for a ~/ value.
std::filesystem::path homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *user = getpwuid(geteuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}

// Only spaces and tabs are trimmed, and an all-blank text gives an empty one: "  a b\t" gives "a
// b".
std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isPostgresUri(const std::string &value)
{
    auto startsWithNoCase = [&](std::string_view prefix) {
        return value.size() >= prefix.size() && strncasecmp(value.c_str(), prefix.data(), prefix.size()) == 0;
    };
    return startsWithNoCase("postgresql://") || startsWithNoCase("postgres://");
}

} // namespace

std::filesystem::path StoreSettings::file()
{
    std::filesystem::path configHome;
    // The XDG rules ignore relative values.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        configHome = xdg;
    else
        configHome = homeFolder() / ".config";
    return configHome / "addresspelgar" / "addresspelgar.conf";
}

std::optional<std::string> StoreSettings::store()
{
    return store(file());
}

std::optional<std::string> StoreSettings::store(const std::filesystem::path &file)
{
    std::error_code error;
    // The error_code overload keeps a missing or unreachable path from throwing here, so only an
    // existing folder is refused.
    if (std::filesystem::is_directory(file, error))
        throw StoreSettingsError(file.string() + ": is a folder, not a settings file");
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A missing file just means there is no setting; any other failure to open throws with the
        // system's reason.
        if (errno == ENOENT)
            return std::nullopt;
        throw StoreSettingsError(file.string() + ": cannot be read: " + std::strerror(errno));
    }
    std::optional<std::string> store;
    int storeLine = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        auto fail = [&](const std::string &message) {
            throw StoreSettingsError(file.string() + ":" + std::to_string(number) + ": " + message);
        };
        // Dropping a trailing \r lets a file with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        const std::size_t equals = content.find('=');
        if (equals == std::string::npos)
            fail("expected \"key = value\", found \"" + content + "\"");
        const std::string key = trimmed(content.substr(0, equals));
        std::string value = trimmed(content.substr(equals + 1));
        if (key != StoreKey)
            fail("unknown setting \"" + key + "\" (the one setting is \"" + StoreKey + "\")");
        if (store)
            fail("store is set a second time (first on line " + std::to_string(storeLine) + ")");
        if (value.empty())
            fail("store is empty");
        if (value.starts_with("~/")) {
            const std::filesystem::path home = homeFolder();
            if (home.empty())
                fail("store starts with ~/, but there is no home folder");
            // ~/db/s.sqlite becomes HOME/db/s.sqlite; only this form is expanded.
            value = (home / value.substr(2)).string();
        } else if (!isPostgresUri(value) && value.front() != '/') {
            fail("store is neither a PostgreSQL URI (postgresql://...) nor an absolute path (/... or ~/...): \"" +
                 value + "\"");
        }
        store = value;
        storeLine = number;
    }
    // bad() tells a read error apart from the normal end of the file, which sets only eof and
    // fail.
    if (in.bad())
        throw StoreSettingsError(file.string() + ": cannot be read: " + std::strerror(errno));
    return store;
}

} // namespace collab::store
