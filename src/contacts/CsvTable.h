#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// A CSV file as RFC 4180 has it: a header row naming the columns, then the
// rows; fields separated by commas, quoted ("...", a quote inside doubled)
// when they hold commas, quotes or line breaks; CRLF or LF between rows.
struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> rowLines; // the line each row begins on
    int headerLine = 0;        // the line of the header row

    // Reads UTF-8 text (see TextDecoding::fileText). Blank lines are passed
    // over; a row shorter than the header is filled with empty fields. Throws
    // FormatError naming file: invalid UTF-8, a quote left open, a
    // character after a closing quote, a row longer than the header, a
    // cell over Limits::MaxValueOctets, no header.
    // Fields are separated by separator: a comma, or the semicolon or tab
    // that spreadsheets write in many locales.
    static CsvTable read(std::string_view text, const std::string &file, char separator = ',');

    // UTF-8, CRLF between rows, fields quoted only when they need it.
    std::string write() const;
};

} // namespace contacts
