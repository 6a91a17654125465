#pragma once

#include <filesystem>

namespace collab::store {

// Where the store is.
//
// The server setting: the environment variable VALDRIN_ORVASTA_STORE, when
// set and not empty, names the store: a PostgreSQL connection URI
// (postgresql://... or postgres://...) or a SQLite file. Otherwise the store
// the user's settings file names (StoreSettings.h), else
// $XDG_DATA_HOME/addresspelgar/store.sqlite, with XDG_DATA_HOME defaulting
// to ~/.local/share. The default location's folders are created when the
// store is first opened; a set path's are not (StoreOptions::createFolders).
class StoreLocation {
public:
    static constexpr const char *Variable = "VALDRIN_ORVASTA_STORE";

    // The setting if given, else the settings file's, else the default path.
    // Throws StoreSettingsError for a settings file that does not read.
    static std::filesystem::path configured();
    // Whether the setting is given (so configured() is a place the user
    // chose, not the default one).
    static bool isSet();
    static std::filesystem::path defaultPath();
};

} // namespace collab::store
