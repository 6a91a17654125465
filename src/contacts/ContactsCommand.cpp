#include "ContactsCommand.h"

#include "AddressBookClient.h"
#include "CardMapping.h"
#include "ContactFile.h"
#include "CsvMapping.h"
#include "FormatError.h"
#include "VCardWriter.h"

#include "automation/Error.h"
#include "automation/Runtime.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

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
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CommandLine parse(const std::vector<std::string> &arguments)
{
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // --option VALUE or --option=VALUE
        auto value = [&](std::optional<std::string> &target, const std::string &name) -> bool {
            if (argument == name) {
                if (i + 1 >= arguments.size())
                    throw UsageError(name + " needs a value");
                target = arguments[++i];
                return true;
            }
            if (argument.starts_with(name + "=") && name.starts_with("--")) {
                target = argument.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (argument == "--help" || argument == "-h" || argument == "help") {
            line.help = true;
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
    ~ProgressLine()
    {
        if (drawn_)
            error_ << '\n' << std::flush;
    }

    void operator()(std::size_t done, std::size_t total)
    {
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

// Automation use on this thread for the life of a command.
class AutomationUse {
public:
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
    if (line.format || line.vcardVersion || line.output)
        throw UsageError("import takes files and --book only (the format is read from each file)");

    // Every file is read and checked before anything is sent.
    std::vector<Record> records;
    bool bad = false;
    for (const std::string &file : line.files) {
        try {
            std::vector<Record> read = ContactFile::load(file);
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

    AutomationUse use;
    AddressBookClient client;
    {
        ProgressLine progress(streams.error, *line.book, streams.progress);
        client.importRecords(*line.book, records, std::ref(progress));
    }
    streams.out << records.size() << (records.size() == 1 ? " contact" : " contacts") << " added to \""
                << *line.book << "\"\n";
    return Done;
}

int exportBook(const CommandLine &line, ContactsCommand::Streams streams)
{
    if (!line.files.empty())
        throw UsageError("export takes no files (write to one with -o FILE)");
    if (!line.book || line.book->empty())
        throw UsageError("export needs --book NAME");
    std::string format = line.format.value_or("");
    if (format.empty())
        format = line.output && std::filesystem::path(*line.output).extension() == ".csv" ? "csv" : "vcard";
    if (format != "vcard" && format != "csv")
        throw UsageError("--format is vcard or csv");
    const std::string version = line.vcardVersion.value_or("4.0");
    if (version != "4.0" && version != "3.0")
        throw UsageError("--vcard-version is 4.0 or 3.0");
    if (line.vcardVersion && format != "vcard")
        throw UsageError("--vcard-version is for vCard output");

    std::vector<Record> records;
    {
        AutomationUse use;
        AddressBookClient client(AddressBookClient::Use::ReadOnly);
        records = client.readBook(*line.book);
    }
    std::string text;
    if (format == "csv") {
        text = CsvMapping::toTable(records).write();
    } else {
        const VCardVersion v = version == "3.0" ? VCardVersion::V30 : VCardVersion::V40;
        std::vector<Card> cards;
        cards.reserve(records.size());
        for (const Record &record : records)
            cards.push_back(CardMapping::toCard(record, v));
        text = VCardWriter::write(cards, v);
    }

    if (!line.output || *line.output == "-") {
        streams.out << text << std::flush;
        return streams.out ? Done : Failed;
    }
    // Written beside the target and renamed over it, so a failure leaves no
    // half-written file in its place.
    const std::filesystem::path target(*line.output);
    const std::filesystem::path partial = target.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            streams.error << Program << ": " << *line.output << ": cannot be written\n";
            return Failed;
        }
    }
    std::error_code failed;
    std::filesystem::rename(partial, target, failed);
    if (failed) {
        std::filesystem::remove(partial, failed);
        streams.error << Program << ": " << *line.output << ": cannot be written\n";
        return Failed;
    }
    return Done;
}

} // namespace

const char *ContactsCommand::helpText()
{
    return "Usage:\n"
           "  addresspelgar-contacts import FILE... --book NAME\n"
           "  addresspelgar-contacts export --book NAME [--format vcard|csv] [--vcard-version 4.0|3.0] [-o FILE]\n"
           "\n"
           "Contacts in and out of your address books on the collaboration server\n"
           "(\"ValdrinOrvastaSession\", the store VALDRIN_ORVASTA_STORE names).\n"
           "\n"
           "import   Adds the contacts of each FILE to your address book NAME, made when\n"
           "         it is missing. A file is vCard (2.1, 3.0 or 4.0) or CSV with a header\n"
           "         row (Outlook, Google, Thunderbird or our own column names), UTF-8 or\n"
           "         UTF-16; its kind is read from its content. Every file is read and\n"
           "         checked before anything is added: a bad file is reported with its\n"
           "         line, and nothing is imported. The system address book takes no\n"
           "         contacts.\n"
           "export   Writes the address book NAME, as vCard 4.0 (--vcard-version 3.0 for\n"
           "         3.0) or as CSV (--format csv, or -o FILE.csv), to standard output or\n"
           "         to FILE.\n"
           "\n"
           "Exit status: 0 done, 1 failed, 2 a command line that does not read.\n";
}

int ContactsCommand::run(const std::vector<std::string> &arguments, Streams streams)
{
    try {
        const CommandLine line = parse(arguments);
        if (line.help) {
            streams.out << helpText();
            return Done;
        }
        if (line.command == "import")
            return importFiles(line, streams);
        if (line.command == "export")
            return exportBook(line, streams);
        throw UsageError(line.command.empty() ? "no command given" : "unknown command " + line.command);
    } catch (const UsageError &error) {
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
