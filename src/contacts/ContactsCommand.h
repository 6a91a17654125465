#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace contacts {

// The command line of addresspelgar-contacts:
//   import FILE... --book NAME
//   export --book NAME [--format vcard|csv] [--vcard-version 4.0|3.0] [-o FILE]
//   --help
// Exit status: 0 done, 1 failed (a bad file, a refusal, the server's
// failure), 2 a command line that does not read.
class ContactsCommand {
public:
    struct Streams {
        std::ostream &out;   // export's output when no -o is given; summaries
        std::ostream &error; // messages and progress
        bool progress = false; // show progress of long imports (a terminal)
    };

    static int run(const std::vector<std::string> &arguments, Streams streams);
    static const char *helpText();
};

} // namespace contacts
