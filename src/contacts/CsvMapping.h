#pragma once

#include "CsvTable.h"
#include "Record.h"

#include <string>
#include <vector>

namespace contacts {

// CSV rows to entries and back.
//
// Import: each column recognised by its header (Outlook's, Google's,
// Thunderbird's and our own names, ASCII case-insensitively, see
// README) fills the record columns: the last and first name, the work
// telephone (else the primary, else the first one given) and the primary
// e-mail (else the first); every cell that is not empty is also kept as a
// field named by its column's header, and a column named like a record
// column is that field itself. The display name is the last name, else a
// full name column, else the company, the e-mail or the telephone.
//
// Export: one column per field name of the book, in the order the entries
// first use them (a name an entry uses twice gets a second column of the
// same name), one row per entry.
class CsvMapping {
public:
    // True when the header names at least one column import recognises.
    static bool recognises(const std::vector<std::string> &header);

    // Throws FormatError (file, the row's line) for a row with nothing to
    // name its entry by.
    static std::vector<Record> toRecords(const CsvTable &table, const std::string &file);
    static CsvTable toTable(const std::vector<Record> &records);
};

} // namespace contacts
