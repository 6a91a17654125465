/*
 * Turns a contact file's bytes into records, telling vCard from CSV by content rather than by file
 * name. load reads the file in binary and hands the bytes to parse. parse first rejects input it
 * cannot decode or that is not text, then tries vCard, and otherwise looks for a CSV header on the
 * first non-blank line, trying comma, semicolon and tab as separators. Before CSV rows are mapped,
 * rows whose cells are all empty are dropped and counted into skipped. Each problem is thrown as a
 * FormatError naming the file and, where it is known, a line.
 */
#include "ContactFile.h"

#include "CardMapping.h"
#include "CsvMapping.h"
#include "CsvTable.h"
#include "FormatError.h"
#include "TextDecoding.h"
#include "VCardReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace contacts {

namespace {

// The first line's fields, split naively: enough to tell a CSV header from
// other text before reading the file as CSV.
std::vector<std::string> firstLineFields(std::string_view text, char separator)
{
    // When there is no line break, end is npos and substr takes the whole text, so a one-line file
    // is still split.
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    // The vector starts with one empty field so characters before the first separator have
    // somewhere to go, and an empty line yields one empty field rather than none. Quote characters
    // are dropped, not interpreted, so a separator inside quotes still splits: for example, "Last
    // Name",Email split on ',' gives {Last Name, Email}.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == separator)
            fields.emplace_back();
        else if (c != '"')
            fields.back() += c;
    }
    return fields;
}

} // namespace

std::vector<Record> ContactFile::parse(std::string bytes, const std::string &file, Format *format,
                                       std::vector<std::string> *skipped)
{
    if (bytes.empty())
        throw FormatError(file, 0, "the file is empty");
    // This runs before the NUL search, so UTF-16 text, whose ASCII characters carry zero bytes,
    // gets this message instead of "not text".
    if (const char *order = TextDecoding::utf16WithoutMark(bytes))
        throw FormatError(file, 0, std::string("the file is ") + order +
                                       " text without a byte order mark: save it as UTF-8, or as UTF-16 with one");
    // An empty result is reported as broken UTF-16. The checks after this run on the decoded text,
    // so the line numbers they report count lines of that text.
    std::optional<std::string> text = TextDecoding::fileText(std::move(bytes));
    if (!text)
        throw FormatError(file, 0, "broken UTF-16 text");
    if (const std::size_t nul = text->find('\0'); nul != std::string::npos)
        throw FormatError(file, TextDecoding::lineOf(*text, nul),
                          "a NUL byte: the file is not text");
    // A byte order mark past the start: files joined (with cat, say), each
    // of which began with one.
    if (const std::size_t mark = text->find("\xEF\xBB\xBF"); mark != std::string::npos)
        throw FormatError(file, TextDecoding::lineOf(*text, mark),
                          "a byte order mark inside the file, where another file began: files joined into "
                          "one; import each of them as a file of its own");
    // Leading blank lines are skipped only for detection. They stay in text, so later line numbers
    // still count from the top of the file.
    const std::size_t start = text->find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        throw FormatError(file, 0, "the file holds only blank lines");

    std::vector<Record> records;
    // A vCard file goes wholly to VCardReader, and each card becomes one record. A card that
    // toRecord cannot name throws, which aborts the whole file.
    if (VCardReader::looksLikeVCard(*text)) {
        if (format)
            *format = Format::VCard;
        for (const Card &card : VCardReader::read(*text, file))
            records.push_back(CardMapping::toRecord(card, file));
        return records;
    }
    const int firstLine = TextDecoding::lineOf(*text, start);
    // This is tested only after the vCard test fails. Without it, properties missing their BEGIN
    // line would get the generic "not a vCard or CSV file" message below.
    if (VCardReader::looksLikeCardContent(*text))
        throw FormatError(file, firstLine, "vCard properties without the BEGIN:VCARD that begins a card");
    const std::string_view body = std::string_view(*text).substr(start);
    const std::string_view headerLine = body.substr(0, body.find_first_of("\r\n"));
    // Only the header line's encoding is examined. If it is not UTF-8 but reads as Windows-1252
    // into a recognised header under some separator, the error names that cause; otherwise control
    // falls through to the generic error below.
    if (TextDecoding::invalidUtf8(headerLine) != std::string::npos) {
        // A header that reads in the Windows code page most spreadsheets
        // of Western Europe save in names it.
        std::optional<std::string> asWindows;
        // An invalid_argument from toUtf8 is swallowed, which leaves asWindows empty so the
        // special message is not given.
        try {
            asWindows = TextDecoding::toUtf8(headerLine, "WINDOWS-1252");
        } catch (const std::invalid_argument &) {
        }
        if (asWindows)
            for (char candidate : {',', ';', '\t'})
                if (CsvMapping::recognises(firstLineFields(*asWindows, candidate)))
                    throw FormatError(file, firstLine,
                                      "the file is not UTF-8: its CSV header reads as Windows-1252 (\"" +
                                          asWindows->substr(0, 60) + (asWindows->size() > 60 ? "..." : "") +
                                          "\"); save it as UTF-8 or UTF-16");
    }
    // The separator whose header names a column we know: a comma, else a
    // semicolon or a tab, as spreadsheets write in many locales.
    char separator = ',';
    // The first separator whose split is recognised wins, in the order comma, semicolon, tab. For
    // example, "Last Name;First Name" is one field split on ',' but two split on ';'. If none is
    // recognised, separator stays ',' and the check below fails.
    for (char candidate : {',', ';', '\t'})
        if (CsvMapping::recognises(firstLineFields(body, candidate))) {
            separator = candidate;
            break;
        }
    // Invalid UTF-8 is tested again because reaching here with it means no Windows-1252 reading
    // named a known column, so the generic error applies.
    if (TextDecoding::invalidUtf8(headerLine) != std::string::npos ||
        !CsvMapping::recognises(firstLineFields(body, separator)))
        throw FormatError(file, firstLine,
                          "not a vCard or CSV file: it begins neither with BEGIN:VCARD nor with a CSV header "
                          "naming a column such as \"Last Name\", \"First Name\" or \"E-mail Address\"");
    if (format)
        *format = Format::Csv;
    // Lines counted from the file's beginning, blank lines before the
    // header included.
    CsvTable table = CsvTable::read(*text, file, separator);
    // A spreadsheet's empty rows (",,") name no contact: passed over, and
    // counted.
    std::size_t kept = 0;
    // Rows are compacted in place: each kept row moves down to index kept, and rowLines moves in
    // step so every row keeps its own line number for later errors. For example, rows [a, empty,
    // b] become [a, b], with kept 2 and emptyRows 1.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string> &row = table.rows[r];
        if (std::all_of(row.begin(), row.end(), [](const std::string &cell) { return cell.empty(); }))
            continue;
        if (kept != r) {
            table.rows[kept] = std::move(table.rows[r]);
            table.rowLines[kept] = table.rowLines[r];
        }
        ++kept;
    }
    const std::size_t emptyRows = table.rows.size() - kept;
    table.rows.resize(kept);
    table.rowLines.resize(kept);
    // The message tells a header followed only by empty rows apart from a header with no rows at
    // all, and both point at the header line.
    if (table.rows.empty())
        throw FormatError(file, table.headerLine,
                          emptyRows ? "only empty rows under the CSV header: no contact to import"
                                          : "a CSV header and no rows under it: no contact to import");
    if (skipped && emptyRows > 0)
        skipped->push_back(file + ": " + std::to_string(emptyRows) +
                           (emptyRows == 1 ? " empty row" : " empty rows") + " skipped");
    return CsvMapping::toRecords(table, file);
}

std::vector<Record> ContactFile::load(const std::string &path, Format *format, std::vector<std::string> *skipped)
{
    std::ifstream in(path, std::ios::binary);
    // The file is opened in binary so that line endings and UTF-16 bytes reach parse unchanged.
    if (!in)
        throw FormatError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // bad() catches a read that fails partway. An empty file is not an error here; parse reports
    // it.
    if (in.bad())
        throw FormatError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    return parse(std::move(bytes).str(), path, format, skipped);
}

} // namespace contacts
