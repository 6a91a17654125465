/*
 * Turns CSV tables into contact records and back. Import classifies each header once through
 * columnsOf, using the KnownHeaders table and Google's numbered "Phone N - Value" columns.
 * toRecords then walks every row, keeps the first non-empty value per role, picks one telephone
 * and one e-mail, and adds every other non-empty cell as a field named by fieldNameOf, its text
 * passed through valueOf. Export goes the other way: toTable gives each field name and occurrence
 * a column headed by headerOf and fills the cells through cellOf. headerOf and fieldNameOf, like
 * cellOf and valueOf, are built to undo each other so that an exported column reads back into its
 * field.
 */
#include "CsvMapping.h"

#include "CardMapping.h"
#include "FormatError.h"

#include "automation/Text.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace contacts {

namespace {

using automation::asciiLower;
using automation::equalsIgnoreAsciiCase;

// The part a recognised column plays in filling the record columns; None marks a column that only
// becomes a field of its own.
enum class Role { None, LastName, FirstName, FullName, Company, WorkPhone, PrimaryPhone, Phone, PrimaryEMail, EMail };

struct Known {
    std::string_view header; // lower case
    Role role;
};

// Compared with a header after trimming and ASCII lowering, so every entry here must itself be
// lower case; when several headers share a role, the first non-empty cell of a row wins in
// toRecords.
constexpr std::array<Known, 38> KnownHeaders = {{
    {"last name", Role::LastName},
    {"family name", Role::LastName},
    {"surname", Role::LastName},
    {"first name", Role::FirstName},
    {"given name", Role::FirstName},
    {"name", Role::FullName},
    {"display name", Role::FullName},
    {"full name", Role::FullName},
    {"company", Role::Company},
    {"organization", Role::Company},
    {"organisation", Role::Company},
    {"organization name", Role::Company},
    {"organization 1 - name", Role::Company},
    {"office phone number", Role::WorkPhone},
    {"business phone", Role::WorkPhone},
    {"work phone", Role::WorkPhone},
    {"company main phone", Role::WorkPhone},
    {"primary phone", Role::PrimaryPhone},
    {"phone", Role::Phone},
    {"telephone", Role::Phone},
    {"phone number", Role::Phone},
    {"home phone", Role::Phone},
    {"mobile phone", Role::Phone},
    {"mobile number", Role::Phone},
    {"business phone 2", Role::Phone},
    {"home phone 2", Role::Phone},
    {"other phone", Role::Phone},
    {"e-mail address", Role::EMail},
    {"email address", Role::EMail},
    {"e-mail", Role::EMail},
    {"email", Role::EMail},
    {"primary email", Role::PrimaryEMail},
    {"secondary email", Role::EMail},
    {"e-mail 2 address", Role::EMail},
    {"e-mail 3 address", Role::EMail},
    {"mobile", Role::Phone},
    {"work email", Role::EMail},
    {"home email", Role::EMail},
}};

// Google's numbered columns: "Phone 1 - Value" with its "Phone 1 - Type"
// (or "- Label"); "E-mail 1 - Value" likewise. A type marked "*" is the
// primary one.
std::optional<std::string> numberedKind(std::string_view lower, std::string_view prefix)
{
    if (!lower.starts_with(prefix) || !lower.ends_with(" - value"))
        return std::nullopt;
    // The part between the prefix and the eight characters of " - value": for "phone 12 - value"
    // and prefix "phone " that is substr(6, 16 - 6 - 8), which is "12".
    const std::string_view number = lower.substr(prefix.size(), lower.size() - prefix.size() - 8);
    // Only digits count, so "phone type - value" or a missing number is no numbered column.
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(number);
}

struct Column {
    Role role = Role::None;
    // Index into the same row of the matching "- Type" or "- Label" cell; -1 when the column is
    // not numbered or has no such partner.
    int typeColumn = -1; // Google: the column holding this value's type
};

std::vector<Column> columnsOf(const std::vector<std::string> &header)
{
    std::vector<Column> columns(header.size());
    for (std::size_t c = 0; c < header.size(); ++c) {
        // Trimmed and lowered, so "E-Mail Address " and "e-mail address" are the same header.
        const std::string lower = asciiLower(trimmedOfControls(header[c]));
        for (const Known &known : KnownHeaders)
            if (lower == known.header)
                columns[c].role = known.role;
        // A numbered column gets its role here although no KnownHeaders entry names it, e.g.
        // "phone 1 - value" becomes Role::Phone.
        for (const auto &[prefix, role] : {std::pair{std::string_view("phone "), Role::Phone},
                                           std::pair{std::string_view("e-mail "), Role::EMail}}) {
            const std::optional<std::string> number = numberedKind(lower, prefix);
            if (!number)
                continue;
            columns[c].role = role;
            // The whole header is scanned for each numbered column; where both a "- Type" and a "-
            // Label" column exist, the one later in the header wins.
            for (std::size_t t = 0; t < header.size(); ++t) {
                const std::string other = asciiLower(trimmedOfControls(header[t]));
                if (other == std::string(prefix) + *number + " - type" ||
                    other == std::string(prefix) + *number + " - label")
                    columns[c].typeColumn = int(t);
            }
        }
    }
    return columns;
}

// Google puts several values in one cell, " ::: " between them.
std::string firstValue(const std::string &cell)
{
    // For "555 1234 ::: 555 9876" only "555 1234" is kept; a cell without the separator is taken
    // whole, then trimmed.
    const std::size_t separator = cell.find(" ::: ");
    return trimmedOfControls(separator == std::string::npos ? cell : cell.substr(0, separator));
}

bool isColumnField(std::string_view name)
{
    // Compared case aside; these are the names of the record fields that toRecords pushes itself.
    for (const char *column : {LastNameField, FirstNameField, PhoneField, EMailField})
        if (equalsIgnoreAsciiCase(name, column))
            return true;
    return false;
}

// The words heading a column of a vCard property.
struct Label {
    std::string_view property;
    std::string_view words;
};

// Looked up both ways, wordsOf by property and fieldNameOf by words, each taking the first match,
// so the words must stay distinct for a header to read back into its property.
constexpr std::array<Label, 32> Labels = {{
    {"N", "Name"},
    {"FN", "Formatted Name"},
    {"NICKNAME", "Nickname"},
    {"TEL", "Telephone"},
    {"EMAIL", "E-mail"},
    {"ADR", "Address"},
    {"LABEL", "Address Label"},
    {"ORG", "Organisation"},
    {"TITLE", "Job Title"},
    {"ROLE", "Role"},
    {"NOTE", "Note"},
    {"URL", "Web Page"},
    {"BDAY", "Birthday"},
    {"ANNIVERSARY", "Anniversary"},
    {"CATEGORIES", "Categories"},
    {"PHOTO", "Photo"},
    {"LOGO", "Logo"},
    {"SOUND", "Sound"},
    {"KEY", "Public Key"},
    {"UID", "Unique ID"},
    {"IMPP", "Instant Messaging"},
    {"GENDER", "Gender"},
    {"LANG", "Language"},
    {"TZ", "Time Zone"},
    {"GEO", "Position"},
    {"RELATED", "Related"},
    {"MEMBER", "Member"},
    {"KIND", "Kind"},
    {"REV", "Revised"},
    {"PRODID", "Made By"},
    {"SOURCE", "Source"},
    {"X-ABLABEL", "Label"},
}};

constexpr std::string_view VCardPrefix = "vCard ";

// Empty for a property not in Labels, which sends headerOf to the raw "vCard " plus field name
// form.
std::string_view wordsOf(std::string_view property)
{
    for (const Label &label : Labels)
        if (label.property == property)
            return label.words;
    return {};
}

// A type the words of a heading can carry: one that needs no quotes in a
// field name and has no ", " or parentheses of the heading in it.
bool isPlainType(std::string_view type)
{
    // Rejects characters that would need quoting in a parameter or clash with the "(a, b)" list,
    // and edge spaces that the split on ", " in fieldNameOf would not give back.
    return !type.empty() && type.find_first_of(",;:=\"()") == std::string_view::npos && type.front() != ' ' &&
           type.back() != ' ';
}

// Structured values whose commas separate list items (kept escaped in a
// cell where one is part of an item); in the others (ADR, ORG, GENDER) a
// comma is a comma.
bool commasAreLists(std::string_view property)
{
    // Only asked once hasStructuredValue has held; every other structured property counts as one
    // with lists.
    return property != "ADR" && property != "ORG" && property != "GENDER";
}

// A field's value as its cell shows it, and back.
std::string cellOf(const std::string &fieldName, const std::string &value)
{
    // The field name parsed as a property head; a name that does not parse, such as a record
    // column, keeps its value unchanged apart from line breaks.
    const std::optional<Property> property = CardMapping::propertyOf({fieldName, {}});
    std::string cell;
    if (property && hasStructuredValue(property->name)) {
        const bool lists = commasAreLists(property->name);
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            // A plain character, or a backslash that ends the value, is copied as it is.
            if (c != '\\' || i + 1 == value.size()) {
                cell += c;
                continue;
            }
            const char next = value[++i];
            // For ORG "Smith\, Jones & Co;Sales" the cell becomes "Smith, Jones & Co;Sales"; in a
            // list property "\," stays, marking a comma inside one item, and "\;" always stays so
            // the semicolons between components remain distinguishable.
            if (next == 'n' || next == 'N')
                cell += '\n';
            else if (next == ',' && !lists)
                cell += ',';
            else
                cell += {c, next};
        }
    } else {
        cell = value;
    }
    std::string out; // line breaks as CR LF, as desktop mail programs write them in a cell
    for (char c : withLfLineBreaks(cell))
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Undoes cellOf: reading "Smith, Jones & Co;Sales" back into ORG gives "Smith\, Jones & Co;Sales",
// and a line break inside a structured value becomes the two characters "\n".
std::string valueOf(const std::string &fieldName, const std::string &cell)
{
    const std::string text = withLfLineBreaks(cell);
    const std::optional<Property> property = CardMapping::propertyOf({fieldName, {}});
    if (!property || !hasStructuredValue(property->name))
        return text;
    const bool lists = commasAreLists(property->name);
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash pair is copied untouched, so an escape that cellOf kept, such as "\," in a
        // list, is not escaped a second time.
        if (c == '\\' && i + 1 < text.size())
            value += {c, text[++i]};
        else if (c == '\n')
            value += "\\n";
        else if (c == ',' && !lists)
            value += "\\,";
        else
            value += c;
    }
    return value;
}

} // namespace

std::string CsvMapping::headerOf(const std::string &fieldName)
{
    // A field name that does not parse as a property, such as a record column or a field taken
    // from a CSV, is its own header.
    const std::optional<Property> property = CardMapping::propertyOf({fieldName, {}});
    if (!property)
        return fieldName;
    const std::string_view words = wordsOf(property->name);
    // Words can stand for the head only when TYPE is its sole parameter, since any other parameter
    // would be lost in "Words (types)".
    const bool typesOnly = property->parameters.empty() ||
                           (property->parameters.size() == 1 && property->parameters[0].name == "TYPE");
    const std::vector<std::string> *types = property->parameter("TYPE");
    // Groups, other parameters, properties without words and types the list could not carry keep
    // the exact head, as in "vCard item1.X-ABLABEL" or "vCard TEL;TYPE=cell;PREF=1".
    if (words.empty() || !property->group.empty() || !typesOnly ||
        (types && !std::all_of(types->begin(), types->end(), [](const std::string &t) { return isPlainType(t); })))
        return std::string(VCardPrefix) + fieldName;
    std::string header = std::string(VCardPrefix) + std::string(words);
    // TEL with types home and voice becomes "vCard Telephone (home, voice)"; a bare N becomes
    // "vCard Name".
    if (types) {
        header += " (";
        for (std::size_t i = 0; i < types->size(); ++i)
            header += (i > 0 ? ", " : "") + (*types)[i];
        header += ')';
    }
    return header;
}

std::string CsvMapping::fieldNameOf(const std::string &header)
{
    // Other columns name their field exactly as headed, case and spaces included.
    if (!header.starts_with(VCardPrefix))
        return header;
    const std::string rest = header.substr(VCardPrefix.size());
    // The first label that fits wins; "Address Label" is not taken for "Address" because a match
    // needs the exact words or the words followed by " (".
    for (const Label &label : Labels) {
        if (rest == label.words)
            return std::string(label.property);
        const std::string open = std::string(label.words) + " (";
        // The size test asks for at least one character between the parentheses, so "Telephone ()"
        // is not read as an empty type list.
        if (rest.starts_with(open) && rest.ends_with(')') && rest.size() > open.size() + 1) {
            std::string name = std::string(label.property) + ";TYPE=";
            const std::string types = rest.substr(open.size(), rest.size() - open.size() - 1);
            // Splits on ", " as headerOf joined: "home, voice" gives "TEL;TYPE=home,voice"; any
            // piece that is not a plain type makes the column an ordinary field named by the whole
            // header.
            for (std::size_t start = 0;;) {
                const std::size_t comma = types.find(", ", start);
                const std::string type = types.substr(start, comma == std::string::npos ? comma : comma - start);
                if (!isPlainType(type))
                    return header;
                name += (start > 0 ? "," : "") + type;
                if (comma == std::string::npos)
                    break;
                start = comma + 2;
            }
            return name;
        }
    }
    // Neither words form: the rest is taken as a raw head such as "item1.X-ABLABEL" when it parses
    // as a property, else the full header, prefix included, names the field.
    return CardMapping::propertyOf({rest, {}}) ? rest : header;
}

std::optional<std::string> CsvMapping::telephoneType(const Record &record, const std::string &header)
{
    const std::string lower = asciiLower(trimmedOfControls(header));
    // A numbered column takes its kind from the row's "Phone N - Type" field, else "- Label"; the
    // words are tried in order, so "Work Mobile" gives cell, and a kind naming none of them gives
    // "" rather than nullopt.
    if (const std::optional<std::string> number = numberedKind(lower, "phone ")) {
        const std::string prefix = "Phone " + *number;
        const std::string *type = record.field(prefix + " - Type");
        if (!type)
            type = record.field(prefix + " - Label");
        const std::string kind = type ? asciiLower(*type) : std::string();
        for (const auto &[word, vcardType] : {std::pair{"mobile", "cell"}, std::pair{"cell", "cell"},
                                              std::pair{"home", "home"}, std::pair{"work", "work"}})
            if (kind.find(word) != std::string::npos)
                return vcardType;
        return "";
    }
    // Any other header needs an exact match once trimmed and lowered; an empty type is a telephone
    // of no stated kind.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> Kinds = {{
        {"home phone", "home"},
        {"home phone 2", "home"},
        {"mobile phone", "cell"},
        {"mobile number", "cell"},
        {"mobile", "cell"},
        {"business phone", "work"},
        {"business phone 2", "work"},
        {"work phone", "work"},
        {"company main phone", "work"},
        {"phone", ""},
        {"telephone", ""},
        {"phone number", ""},
        {"primary phone", ""},
        {"other phone", ""},
    }};
    for (const auto &[name, type] : Kinds)
        if (lower == name)
            return std::string(type);
    return std::nullopt;
}

bool CsvMapping::recognises(const std::vector<std::string> &header)
{
    const std::vector<Column> columns = columnsOf(header);
    // One recognised column is enough for the whole header to count.
    return std::any_of(columns.begin(), columns.end(), [](const Column &c) { return c.role != Role::None; });
}

std::vector<Record> CsvMapping::toRecords(const CsvTable &table, const std::string &file)
{
    // Indexing columns[c] and table.header[c] by row position relies on no row being longer than
    // the header, which CsvTable::read ensures.
    const std::vector<Column> columns = columnsOf(table.header);
    std::vector<Record> records;
    records.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string> &row = table.rows[r];
        std::string last, first, full, company;
        std::string workPhone, primaryPhone, anyPhone, primaryMail, anyMail;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Roles use only the first of a multi-value cell, with LF line breaks; the raw cell is
            // kept as a field further down.
            const std::string value = firstValue(withLfLineBreaks(row[c]));
            if (value.empty())
                continue;
            // The type cell is lowered but not split, so "* Work" sets both typedWork and
            // typedPrimary.
            const std::string type = columns[c].typeColumn >= 0 ? asciiLower(row[std::size_t(columns[c].typeColumn)])
                                                                : std::string();
            const bool typedWork = type.find("work") != std::string::npos;
            const bool typedPrimary = type.find('*') != std::string::npos;
            // Keeps the first non-empty value in column order; later columns of the same role
            // never overwrite it.
            auto setOnce = [&](std::string &target) {
                if (target.empty())
                    target = value;
            };
            switch (columns[c].role) {
            case Role::LastName: setOnce(last); break;
            case Role::FirstName: setOnce(first); break;
            case Role::FullName: setOnce(full); break;
            case Role::Company: setOnce(company); break;
            case Role::WorkPhone: setOnce(workPhone); break;
            case Role::PrimaryPhone: setOnce(primaryPhone); break;
            // One cell can fill several slots: a phone typed "* Work" is the work, the primary and
            // the fallback number at once.
            case Role::Phone:
                if (typedWork)
                    setOnce(workPhone);
                if (typedPrimary)
                    setOnce(primaryPhone);
                setOnce(anyPhone);
                break;
            case Role::PrimaryEMail: setOnce(primaryMail); break;
            case Role::EMail:
                if (typedPrimary)
                    setOnce(primaryMail);
                setOnce(anyMail);
                break;
            case Role::None: break;
            }
        }
        // Work before primary before the first telephone of any kind; for e-mail, primary before
        // the first.
        const std::string phone = !workPhone.empty() ? workPhone : !primaryPhone.empty() ? primaryPhone : anyPhone;
        const std::string mail = !primaryMail.empty() ? primaryMail : anyMail;

        Record record;
        record.line = table.rowLines[r];
        // The first non-empty of last name, full name, company, e-mail and telephone; a first name
        // alone never names the entry.
        for (const std::string *candidate : std::initializer_list<const std::string *>{&last, &full, &company, &mail, &phone})
            if (record.displayName.empty())
                record.displayName = trimmedOfControls(*candidate);
        // Thrown with the row's own line, so the import stops at the first row with nothing to
        // name it by.
        if (record.displayName.empty())
            throw FormatError(file, record.line, "a row without a name, company, e-mail or telephone");

        // The two name fields are always present, even when empty; telephone and e-mail only when
        // found.
        record.fields.push_back({LastNameField, last});
        record.fields.push_back({FirstNameField, first});
        if (!phone.empty())
            record.fields.push_back({PhoneField, phone});
        if (!mail.empty())
            record.fields.push_back({EMailField, mail});
        // Every non-empty raw cell also becomes a field, except in a column headed with a record
        // field's name (case aside), so that name is not pushed twice.
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!row[c].empty() && !isColumnField(table.header[c])) {
                std::string name = fieldNameOf(table.header[c]);
                std::string value = valueOf(name, row[c]);
                record.fields.push_back({std::move(name), std::move(value)});
            }
        records.push_back(std::move(record));
    }
    return records;
}

CsvTable CsvMapping::toTable(const std::vector<Record> &records)
{
    CsvTable table;
    // Column of (field name, occurrence within an entry).
    std::map<std::pair<std::string, int>, std::size_t> columnOf;
    // First pass: a name's k-th use in any entry maps to one column, new pairs taking the next
    // index, so an entry with two TEL fields makes (TEL,0) and (TEL,1), both headed "vCard
    // Telephone"; names are compared exactly, so ones differing in case get separate columns.
    for (const Record &record : records) {
        std::map<std::string, int> seen;
        for (const Field &field : record.fields)
            if (columnOf.emplace(std::pair{field.name, seen[field.name]++}, table.header.size()).second)
                table.header.push_back(headerOf(field.name));
    }
    for (const Record &record : records) {
        // Second pass: every key was made above, so at() finds each one; cells an entry has no
        // field for stay empty.
        std::vector<std::string> row(table.header.size());
        std::map<std::string, int> seen;
        for (const Field &field : record.fields)
            row[columnOf.at({field.name, seen[field.name]++})] = cellOf(field.name, field.value);
        table.rows.push_back(std::move(row));
        // Exported rows come from no source line; 0 stands for that.
        table.rowLines.push_back(0);
    }
    return table;
}

} // namespace contacts
