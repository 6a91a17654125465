#include "ContactFile.h"

#include "CardMapping.h"
#include "CsvMapping.h"
#include "CsvTable.h"
#include "FormatError.h"
#include "TextDecoding.h"
#include "VCardReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace contacts {

namespace {

// The first line's fields, split naively: enough to tell a CSV header from
// other text before reading the file as CSV.
std::vector<std::string> firstLineFields(std::string_view text, char separator)
{
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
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

std::vector<Record> ContactFile::parse(std::string bytes, const std::string &file, Format *format)
{
    std::optional<std::string> text = TextDecoding::fileText(std::move(bytes));
    if (!text)
        throw FormatError(file, 0, "broken UTF-16 text");
    std::vector<Record> records;
    if (VCardReader::looksLikeVCard(*text)) {
        if (format)
            *format = Format::VCard;
        for (const Card &card : VCardReader::read(*text, file))
            records.push_back(CardMapping::toRecord(card, file));
        return records;
    }
    const std::size_t start = text->find_first_not_of(" \t\r\n");
    const int firstLine = start == std::string::npos ? 0 : TextDecoding::lineOf(*text, start);
    if (VCardReader::looksLikeCardContent(*text))
        throw FormatError(file, firstLine, "vCard properties without the BEGIN:VCARD that begins a card");
    const std::string_view body = std::string_view(*text).substr(start == std::string::npos ? text->size() : start);
    // The separator whose header names a column we know: a comma, else a
    // semicolon or a tab, as spreadsheets write in many locales.
    char separator = ',';
    for (char candidate : {',', ';', '\t'})
        if (CsvMapping::recognises(firstLineFields(body, candidate))) {
            separator = candidate;
            break;
        }
    const std::vector<std::string> header = firstLineFields(body, separator);
    const std::size_t badHeader = TextDecoding::invalidUtf8(body.substr(0, body.find_first_of("\r\n")));
    if (start == std::string::npos || badHeader != std::string::npos || !CsvMapping::recognises(header))
        throw FormatError(file, firstLine,
                          "not a vCard or CSV file: it begins neither with BEGIN:VCARD nor with a CSV header "
                          "naming a column such as \"Last Name\", \"First Name\" or \"E-mail Address\"");
    if (format)
        *format = Format::Csv;
    // Lines counted from the file's beginning, blank lines before the
    // header included.
    CsvTable table = CsvTable::read(*text, file, separator);
    return CsvMapping::toRecords(table, file);
}

std::vector<Record> ContactFile::load(const std::string &path, Format *format)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FormatError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw FormatError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    return parse(std::move(bytes).str(), path, format);
}

} // namespace contacts
