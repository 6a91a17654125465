#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace contacts {

// A file the export writes, as people expect of a command-line tool: whole
// or not at all (written beside the target, synced, then renamed over it),
// an existing file's mode (and, where allowed, owner and group) kept, a
// symbolic link followed to the file it names (which is then replaced, the
// link kept). What is not a regular file (a folder, a FIFO, a device, a
// socket) is refused with what it is, except the program's own standard
// output (/dev/fd/1, /dev/stdout), which is written to as such.
class OutputFile {
public:
    // A file that cannot be written: what() reads "PATH: reason", the
    // reason the system's own where it gave one.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Writes text to path; "-" is standard output. Throws Failure, with the
    // target as it was.
    static void write(const std::string &path, std::string_view text, std::ostream &standardOutput);

    // The extension of path in lower case, without its dot ("csv" for
    // "Friends.CSV"); empty when it has none.
    static std::string extension(const std::string &path);
};

} // namespace contacts
