/*
 * Runs the command-line tool that imports contact files into a named address book on the server,
 * or exports a book as vCard or CSV. run parses the arguments into a CommandLine, answers help and
 * version itself, and dispatches to importFiles or exportBook. Usage errors, login failures,
 * refusals and server errors are all caught there and turned into exit status 2 or 1. Import
 * checks every file before opening the automation session, then sends all records in one call
 * whose progress callback draws the progress line and polls for a signal. Export reads the book
 * read-only, drops oversized fields, converts the records and writes through OutputFile.
 */
#include "ContactsCommand.h"

#include "AddressBookClient.h"
#include "CardMapping.h"
#include "ContactFile.h"
#include "CsvMapping.h"
#include "FormatError.h"
#include "Limits.h"
#include "OutputFile.h"
#include "VCardWriter.h"

#include "automation/Error.h"
#include "automation/Runtime.h"
#include "automation/Text.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace contacts {

namespace {

constexpr const char *Program = "addresspelgar-contacts";

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int Usage = 2;

struct CommandLine {
    std::string command;
    std::vector<std::string> files;
    std::optional<std::string> book;
    std::optional<std::string> format;
    std::optional<std::string> vcardVersion;
    std::optional<std::string> output;
    bool help = false;
    bool progress = false; // --progress: shown on standard error whatever it is
    bool version = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments are scanned left to right. Flags set booleans, and value options take the next
// argument or the text after '='. The first other word is the command and later words are files. A
// lone '-' counts as a word, not an option. For example, [import, a.vcf, --book=Work] gives
// command import, files [a.vcf] and book Work. A repeated value option keeps its last value.
CommandLine parse(const std::vector<std::string> &arguments)
{
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // --option VALUE or --option=VALUE
        auto value = [&](std::optional<std::string> &target, const std::string &name) -> bool {
            if (argument == name) {
                // The separate-value form consumes the next argument by advancing i, so that
                // argument is not read again as a file.
                if (i + 1 >= arguments.size())
                    throw UsageError(name + " needs a value");
                target = arguments[++i];
                return true;
            }
            // The '=' form is accepted only for names starting with "--", so -o=FILE matches
            // nothing here and is then rejected as an unknown option.
            if (argument.starts_with(name + "=") && name.starts_with("--")) {
                target = argument.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (argument == "--help" || argument == "-h" || argument == "help") {
            line.help = true;
        } else if (argument == "--progress") {
            line.progress = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (value(line.book, "--book") || value(line.format, "--format") ||
                   value(line.vcardVersion, "--vcard-version") || value(line.output, "-o") ||
                   value(line.output, "--output")) {
        } else if (argument.starts_with("-") && argument != "-") {
            throw UsageError("unknown option " + argument);
        } else if (line.command.empty()) {
            line.command = argument;
        } else {
            line.files.push_back(argument);
        }
    }
    return line;
}

// Shows "Importing into "Book": n of N" on the terminal, redrawn at most
// every hundredth of the way.
class ProgressLine {
public:
    ProgressLine(std::ostream &error, const std::string &book, bool shown) : error_(error), book_(book), shown_(shown) {}
    // The line is ended only if something was drawn, so later messages on standard error start on
    // a fresh line.
    ~ProgressLine()
    {
        if (drawn_)
            error_ << '\n' << std::flush;
    }

    void operator()(std::size_t done, std::size_t total)
    {
        // Nothing is drawn for totals under MinimumShown. Otherwise a redraw happens when done is
        // a multiple of step, or on the last record. For example, total 1234 gives step 12,
        // drawing at 12, 24, and so on, then 1234. The '\r' makes each draw overwrite the previous
        // one.
        if (!shown_ || total < MinimumShown)
            return;
        const std::size_t step = std::max<std::size_t>(total / 100, 1);
        if (done % step != 0 && done != total)
            return;
        error_ << "\rImporting into \"" << book_ << "\": " << done << " of " << total << std::flush;
        drawn_ = true;
    }

private:
    static constexpr std::size_t MinimumShown = 200; // fewer are done before anyone would look

    std::ostream &error_;
    std::string book_;
    bool shown_;
    bool drawn_ = false;
};

// SIGINT (Ctrl-C), SIGTERM and SIGHUP during an import: the import stops
// at the next record and its changes are undone. A second signal of the
// kind acts as it would have (the store still keeps the import whole).
volatile std::sig_atomic_t interruptedBy = 0;

extern "C" void noteInterruption(int signal)
{
    // The handler only stores the number in a sig_atomic_t, and the import loop reads it between
    // records through check().
    interruptedBy = signal;
}

class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(int signal) : std::runtime_error(strsignal(signal)) {}
};

class InterruptionWatch {
public:
    InterruptionWatch()
    {
        // interruptedBy is cleared first so that a signal noted under an earlier watch cannot stop
        // this import.
        interruptedBy = 0;
        struct sigaction action {};
        action.sa_handler = noteInterruption;
        // SA_RESETHAND puts the default action back after the first delivery, which is what lets a
        // second signal act as it normally would. The previous actions are saved in before_ so the
        // destructor can restore them.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < Signals.size(); ++i)
            sigaction(Signals[i], &action, &before_[i]);
    }
    ~InterruptionWatch()
    {
        for (std::size_t i = 0; i < Signals.size(); ++i)
            sigaction(Signals[i], &before_[i], nullptr);
    }
    InterruptionWatch(const InterruptionWatch &) = delete;
    InterruptionWatch &operator=(const InterruptionWatch &) = delete;

    // check is called from the progress callback, so the exception passes out through
    // importRecords to the catch in importFiles.
    static void check()
    {
        if (const int signal = interruptedBy)
            throw Interrupted(signal);
    }

private:
    static constexpr std::array<int, 3> Signals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> before_{};
};

// Automation use on this thread for the life of a command.
class AutomationUse {
public:
    // Because initialize and uninitialize are paired in a constructor and destructor, they match
    // on every exit path, exceptions included.
    AutomationUse() { automation::initialize(); }
    ~AutomationUse() { automation::uninitialize(); }
    AutomationUse(const AutomationUse &) = delete;
    AutomationUse &operator=(const AutomationUse &) = delete;
};

int importFiles(const CommandLine &line, ContactsCommand::Streams streams)
{
    if (line.files.empty())
        throw UsageError("import needs at least one file");
    if (!line.book || line.book->empty())
        throw UsageError("import needs --book NAME");
    // These options are refused because each file's format is read from its content, and import
    // writes no output file.
    if (line.format || line.vcardVersion || line.output)
        throw UsageError("import takes files and --book only (the format is read from each file)");

    // Every file is read and checked before anything is sent.
    std::vector<Record> records;
    std::vector<std::string> skipped;
    bool bad = false;
    for (const std::string &file : line.files) {
        // Each file's FormatError is reported and the loop goes on, so one run lists every bad
        // file. If any file fails, the records from the good files are not sent either.
        try {
            std::vector<Record> read = ContactFile::load(file, nullptr, &skipped);
            records.insert(records.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        } catch (const FormatError &error) {
            streams.error << Program << ": " << error.what() << '\n';
            bad = true;
        }
    }
    if (bad) {
        streams.error << Program << ": nothing imported\n";
        return Failed;
    }

    // Notes about skipped rows are printed only once every file has passed.
    for (const std::string &note : skipped)
        streams.error << Program << ": " << note << '\n';

    // The automation session is opened only after all files are checked, so a bad file never
    // touches the server.
    AutomationUse use;
    AddressBookClient client;
    AddressBookClient::ImportCounts counts;
    std::optional<Interrupted> stopped;
    {
        // The inner scope ends before anything is reported. The signal handlers are restored and
        // the progress line gets its closing newline before the interruption message or the counts
        // are written.
        InterruptionWatch interruption;
        // The line is drawn when the caller's streams ask for progress, or when --progress was
        // given.
        ProgressLine progress(streams.error, *line.book, streams.progress || line.progress);
        try {
            counts = client.importRecords(*line.book, records, [&](std::size_t done, std::size_t total) {
                progress(done, total);
                InterruptionWatch::check();
            });
        } catch (const Interrupted &signal) {
            // Only Interrupted is caught here. Other errors from the client go up to run.
            stopped = signal;
        }
    }
    if (stopped) {
        streams.error << Program << ": interrupted (" << stopped->what() << "): nothing imported\n";
        return Failed;
    }
    // Only the added count takes the noun, as in: 1 contact added, 0 updated, 2 unchanged in
    // "Work".
    const auto contacts = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " contact" : " contacts"); };
    streams.out << contacts(counts.added) << " added, " << counts.updated << " updated, " << counts.unchanged
                << " unchanged in \"" << *line.book << "\"\n";
    return Done;
}

// The card carries the entry's UID as its UID property, whatever the
// mapping made of the field.
void keepUid(Card &card, const Record &record)
{
    // An entry with a missing or empty UID field is left as the mapping made it.
    const std::string *uid = record.field(AddressBookClient::UidField);
    if (!uid || uid->empty())
        return;
    // This removes each plain-field property whose single X-NAME matches the UID field name,
    // ignoring ASCII case, so the UID does not appear twice.
    std::erase_if(card.properties, [](const Property &property) {
        const std::vector<std::string> *name = property.parameter("X-NAME");
        return property.name == CardMapping::PlainFieldProperty && name && name->size() == 1 &&
               automation::equalsIgnoreAsciiCase(name->front(), AddressBookClient::UidField);
    });
    // A UID property the card already has is kept as it is and is not overwritten with the field's
    // value.
    if (!card.find("UID"))
        card.properties.push_back({{}, "UID", {}, *uid, 0});
}

int exportBook(const CommandLine &line, ContactsCommand::Streams streams)
{
    if (!line.files.empty())
        throw UsageError("export takes no files (write to one with -o FILE)");
    if (!line.book || line.book->empty())
        throw UsageError("export needs --book NAME");
    std::string format = line.format.value_or("");
    // Without --format, an output name with the extension csv picks CSV and anything else picks
    // vCard. For example, -o list.csv gives csv, while writing to standard output gives vcard.
    if (format.empty())
        format = line.output && OutputFile::extension(*line.output) == "csv" ? "csv" : "vcard";
    if (format != "vcard" && format != "csv")
        throw UsageError("--format is vcard or csv");
    const std::string version = line.vcardVersion.value_or("4.0");
    if (version != "4.0" && version != "3.0")
        throw UsageError("--vcard-version is 4.0 or 3.0");
    // Only an explicit --vcard-version is tested here, so the 4.0 default does not make plain CSV
    // output an error.
    if (line.vcardVersion && format != "vcard")
        throw UsageError("--vcard-version is for vCard output");

    std::vector<Record> records;
    {
        // The automation session is scoped to the read and is closed before conversion and
        // writing.
        AutomationUse use;
        AddressBookClient client(AddressBookClient::Use::ReadOnly);
        records = client.readBook(*line.book, true);
    }
    // What import would refuse is not written.
    for (Record &record : records)
        std::erase_if(record.fields, [&](const Field &field) {
            // Each oversized field is dropped with its own message, and the rest of its record is
            // still written.
            if (field.value.size() <= Limits::MaxValueOctets)
                return false;
            streams.error << Program << ": the field \"" << field.name << "\" of \"" << record.displayName
                          << "\" skipped: more than " << Limits::valueLimitText() << '\n';
            return true;
        });
    std::string text;
    if (format == "csv") {
        text = CsvMapping::toTable(records).write();
    } else {
        // By this point version is either 3.0 or 4.0, so anything other than 3.0 means V40.
        const VCardVersion v = version == "3.0" ? VCardVersion::V30 : VCardVersion::V40;
        std::vector<Card> cards;
        cards.reserve(records.size());
        for (const Record &record : records) {
            cards.push_back(CardMapping::toCard(record, v));
            // This runs after toCard so that it adjusts the properties the mapping produced.
            keepUid(cards.back(), record);
        }
        text = VCardWriter::write(cards, v);
    }
    try {
        // Without -o, the name "-" is passed together with streams.out. Only OutputFile::Failure
        // becomes status 1 here.
        OutputFile::write(line.output.value_or("-"), text, streams.out);
    } catch (const OutputFile::Failure &failure) {
        streams.error << Program << ": " << failure.what() << '\n';
        return Failed;
    }
    return Done;
}

} // namespace

const char *ContactsCommand::helpText()
{
    return "Usage:\n"
           "  addresspelgar-contacts import FILE... --book NAME [--progress]\n"
           "  addresspelgar-contacts export --book NAME [--format vcard|csv] [--vcard-version 4.0|3.0] [-o FILE]\n"
           "\n"
           "Contacts in and out of your address books on the collaboration server\n"
           "(\"ValdrinOrvastaSession\", the store VALDRIN_ORVASTA_STORE names, else the\n"
           "store setting in ~/.config/addresspelgar/addresspelgar.conf).\n"
           "\n"
           "import   Imports the contacts of each FILE into your address book NAME, made\n"
           "         when it is missing. A file is vCard (2.1, 3.0 or 4.0) or CSV with a\n"
           "         header row (Outlook, Google, Thunderbird or our own column names),\n"
           "         UTF-8 or UTF-16; its kind is read from its content. Every file is\n"
           "         read and checked before anything is added: a bad file is reported\n"
           "         with its line, and nothing is imported. A contact the book holds\n"
           "         already (the same UID, or without one the same fields) is updated\n"
           "         or left as it is; the counts of added, updated and unchanged\n"
           "         contacts are printed. The import is all or nothing: interrupted\n"
           "         (Ctrl-C, the program killed, the computer stopped) or failed, it\n"
           "         leaves the book as it was. --progress shows the progress on\n"
           "         standard error (shown on a terminal anyway). The system address\n"
           "         book takes no contacts.\n"
           "export   Writes the address book NAME, as vCard 4.0 (--vcard-version 3.0 for\n"
           "         3.0) or as CSV (--format csv, or -o FILE.csv), to standard output or\n"
           "         to FILE: written whole or not at all, keeping its mode, through a\n"
           "         symbolic link to its file; what is not a regular file is refused.\n"
           "         Each contact is exported with its UID, given once and kept.\n"
           "\n"
           "--version prints the version.\n"
           "\n"
           "Exit status: 0 done, 1 failed, 2 a command line that does not read.\n";
}

int ContactsCommand::run(const std::vector<std::string> &arguments, Streams streams)
{
    try {
        const CommandLine line = parse(arguments);
        // Help and version are checked before the command, so any command followed by --help
        // prints the help.
        if (line.help) {
            streams.out << helpText();
            return Done;
        }
        if (line.version) {
            streams.out << Program << " " ADDRESSPELGAR_VERSION "\n";
            return Done;
        }
        if (line.command == "import")
            return importFiles(line, streams);
        if (line.command == "export")
            return exportBook(line, streams);
        // This covers both a missing command and an unknown one, and both are usage errors.
        throw UsageError(line.command.empty() ? "no command given" : "unknown command " + line.command);
    } catch (const UsageError &error) {
        // Each UsageError is followed by the full help text. LoginFailure, Refusal and
        // automation::Error give status 1, and only the last is labelled as a server failure.
        streams.error << Program << ": " << error.what() << "\n\n" << helpText();
        return Usage;
    } catch (const LoginFailure &error) {
        streams.error << Program << ": " << error.what() << '\n';
        return Failed;
    } catch (const Refusal &error) {
        streams.error << Program << ": " << error.what() << '\n';
        return Failed;
    } catch (const automation::Error &error) {
        streams.error << Program << ": the server failed: " << error.what() << '\n';
        return Failed;
    }
}

} // namespace contacts
