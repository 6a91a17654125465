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
// to ~/.local/share. Folders are created when the store is first opened.
class StoreLocation {
public:
    static constexpr const char *Variable = "VALDRIN_ORVASTA_STORE";

    // The setting if given, else the settings file's, else the default path.
    // Throws StoreSettingsError for a settings file that does not read.
    static std::filesystem::path configured();
    static std::filesystem::path defaultPath();
};

} // namespace collab::store
