#pragma once

#include "CsvTable.h"
#include "Record.h"

#include <optional>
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
// Cells are text with LF line breaks, whatever the file had (CR LF, CR).
//
// Export: one column per field name of the book (names that differ in case
// apart), in the order the entries first use them (a name an entry uses
// twice gets a second column of the same name), one row per entry, line
// breaks in cells as CR LF. The record columns are headed with their
// names, fields made in the window or taken from a CSV with theirs, and a
// field kept from a vCard property readably: "vCard " and the property's
// name in words with its types ("vCard Telephone (home, voice)", "vCard
// Name"), or its head where words do not tell it all ("vCard
// item1.X-ABLABEL", "vCard TEL;TYPE=cell;PREF=1"). Import reads such a
// column back into the field. Cells hold text without vCard escapes; a
// structured value keeps the semicolons between its components ("Doe;Jane;;;",
// "Smith, Jones & Co;Sales").
class CsvMapping {
public:
    // True when the header names at least one column import recognises.
    static bool recognises(const std::vector<std::string> &header);

    // Throws FormatError (file, the row's line) for a row with nothing to
    // name its entry by.
    static std::vector<Record> toRecords(const CsvTable &table, const std::string &file);
    static CsvTable toTable(const std::vector<Record> &records);

    // The column heading a field and, back, the field a column fills.
    static std::string headerOf(const std::string &fieldName);
    static std::string fieldNameOf(const std::string &header);

    // The vCard TEL type of a telephone an entry has from the CSV column
    // named so ("Home Phone" "home", "Mobile Phone" "cell", "Business
    // Phone" "work", "Phone" "", a Google "Phone 1 - Value" by its "Phone 1 -
    // Type" field), or nullopt for a column that is no telephone.
    static std::optional<std::string> telephoneType(const Record &record, const std::string &header);
};

} // namespace contacts
