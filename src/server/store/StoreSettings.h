#pragma once

#include "StoreError.h"

#include <filesystem>
#include <optional>
#include <string>

namespace collab::store {

// The user's settings file, which a program started from the desktop menu
// reads as well as one started from a shell:
// $XDG_CONFIG_HOME/addresspelgar/addresspelgar.conf, XDG_CONFIG_HOME
// defaulting to ~/.config. Plain text, one "key = value" a line; blank lines
// and lines whose first non-blank is '#' are skipped, blanks around the key
// and the value trimmed. The one key:
//
//     store = postgresql://dscully@db.example.org/addressbooks
//
// names the store as VALDRIN_ORVASTA_STORE does (which wins over it): a
// PostgreSQL connection URI, or a SQLite file given as an absolute path or
// as ~/ followed by a path in the home folder.
class StoreSettings {
public:
    // Where the file is looked for.
    static std::filesystem::path file();

    // The store the settings file names, or nothing when there is no file or
    // it names no store. A file that cannot be read, or a line that does not
    // read, throws StoreSettingsError.
    static std::optional<std::string> store();
    static std::optional<std::string> store(const std::filesystem::path &file);
};

// A settings file that does not read; what() names the file and, where there
// is one, the line: "FILE:LINE: message".
class StoreSettingsError : public StoreError {
public:
    using StoreError::StoreError;
};

} // namespace collab::store
