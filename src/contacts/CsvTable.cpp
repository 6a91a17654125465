/*
 * Parses CSV text into a header and padded rows, keeping the line each row starts on for error
 * messages, and writes a table back as comma-separated text. read is one pass over the characters:
 * endField and endRow close the current cell and row, the first non-blank row becomes the header,
 * and fieldStarted decides whether a quote opens a quoted field or is plain text. write quotes a
 * cell only when it holds a comma, quote, CR or LF.
 */
#include "CsvTable.h"

#include "FormatError.h"
#include "Limits.h"
#include "TextDecoding.h"

namespace contacts {

CsvTable CsvTable::read(std::string_view text, const std::string &file, char separator)
{
    // UTF-8 is checked over the whole text before parsing, so a bad byte is reported at its own
    // line even inside a quoted field.
    if (const std::size_t bad = TextDecoding::invalidUtf8(text); bad != std::string_view::npos)
        throw FormatError(file, TextDecoding::lineOf(text, bad), "invalid UTF-8 (save the file as UTF-8 or UTF-16)");

    CsvTable table;
    std::vector<std::string> row;
    std::string field;
    // line is the physical line being read; rowLine is where the current row began, which errors
    // and rowLines name even when a quoted cell spans several lines.
    int line = 1;
    int rowLine = 1;
    bool fieldStarted = false; // the current field has a character or a quote
    std::size_t i = 0;
    const auto endField = [&] {
        if (field.size() > Limits::MaxValueOctets)
            throw FormatError(file, rowLine, "a cell of more than " + Limits::valueLimitText() +
                                                 " (a file too big for an address book)");
        row.push_back(std::move(field));
        field.clear();
    };
    const auto endRow = [&] {
        endField();
        // A blank line is no row.
        if (row.size() > 1 || !row[0].empty()) {
            if (table.header.empty()) {
                table.header = std::move(row);
                table.headerLine = rowLine;
            } else {
                if (row.size() > table.header.size())
                    throw FormatError(file, rowLine,
                                      "a row of " + std::to_string(row.size()) + " fields under a header of " +
                                          std::to_string(table.header.size()));
                // Short rows are padded with empty cells, so every row has exactly the header's
                // length.
                row.resize(table.header.size());
                table.rows.push_back(std::move(row));
                table.rowLines.push_back(rowLine);
            }
        }
        row.clear();
        fieldStarted = false;
    };
    while (i < text.size()) {
        const char c = text[i];
        // A quote opens a quoted field only at its start; after other characters, as in ab"c, it
        // is kept as text.
        if (c == '"' && !fieldStarted) {
            // A quoted field: up to the quote not doubled.
            const int opened = line;
            ++i;
            for (;;) {
                if (i >= text.size())
                    throw FormatError(file, opened, "a quoted field that is never closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n')
                    ++line;
                field += text[i++];
            }
            fieldStarted = true;
            // The end of the text is also a valid end of the field.
            if (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
                throw FormatError(file, line, "a character after the closing quote of a field");
            continue;
        }
        if (c == separator) {
            endField();
            fieldStarted = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            // CR LF is one line end; a lone CR or LF ends the row as well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            ++i;
            endRow();
            ++line;
            rowLine = line;
            continue;
        }
        field += c;
        fieldStarted = true;
        ++i;
    }
    // Text without a final line break still ends its last row; after a final break nothing is
    // left, so no empty row is added.
    if (fieldStarted || !row.empty())
        endRow();
    if (table.header.empty())
        throw FormatError(file, 0, "no header row");
    return table;
}

namespace {

std::string quoted(const std::string &field)
{
    // Only comma, quote and line breaks force quoting, since write always separates with commas
    // whatever separator read took.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

void writeRow(std::string &out, const std::vector<std::string> &row)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += ',';
        out += quoted(row[i]);
    }
    // Every row, the header included, ends with CR LF.
    out += "\r\n";
}

} // namespace

std::string CsvTable::write() const
{
    std::string out;
    writeRow(out, header);
    for (const auto &row : rows)
        writeRow(out, row);
    return out;
}

} // namespace contacts
