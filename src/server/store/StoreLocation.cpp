/*
 * Picks the store to use: the environment variable when it is non-empty, else the store the
 * settings file names, else a SQLite file under the XDG data folder.
 */
#include "StoreLocation.h"

#include "StoreSettings.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace collab::store {

std::filesystem::path StoreLocation::configured()
{
    if (const char *setting = std::getenv(Variable); setting && *setting)
        return setting;
    if (std::optional<std::string> chosen = StoreSettings::store())
        return *chosen;
    return defaultPath();
}

bool StoreLocation::isSet()
{
    // True only when the resolved path differs from the default, so a setting naming the default
    // path itself counts as unset; a settings file that does not read throws here too.
    return configured() != defaultPath();
}

std::filesystem::path StoreLocation::defaultPath()
{
    std::filesystem::path dataHome;
    // The XDG rules ignore relative values.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        dataHome = xdg;
    } else {
        std::filesystem::path home;
        if (const char *env = std::getenv("HOME"); env && *env)
            home = env;
        else if (const passwd *user = getpwuid(geteuid()); user && user->pw_dir)
            home = user->pw_dir;
        // With neither HOME nor a passwd entry, home stays empty and this gives the relative path
        // .local/share.
        dataHome = home / ".local" / "share";
    }
    return dataHome / "addresspelgar" / "store.sqlite";
}

} // namespace collab::store
