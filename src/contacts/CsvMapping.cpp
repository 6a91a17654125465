#include "CsvMapping.h"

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

enum class Role { None, LastName, FirstName, FullName, Company, WorkPhone, PrimaryPhone, Phone, PrimaryEMail, EMail };

struct Known {
    std::string_view header; // lower case
    Role role;
};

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
    const std::string_view number = lower.substr(prefix.size(), lower.size() - prefix.size() - 8);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(number);
}

struct Column {
    Role role = Role::None;
    int typeColumn = -1; // Google: the column holding this value's type
};

std::vector<Column> columnsOf(const std::vector<std::string> &header)
{
    std::vector<Column> columns(header.size());
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string lower = asciiLower(trimmedOfControls(header[c]));
        for (const Known &known : KnownHeaders)
            if (lower == known.header)
                columns[c].role = known.role;
        for (const auto &[prefix, role] : {std::pair{std::string_view("phone "), Role::Phone},
                                           std::pair{std::string_view("e-mail "), Role::EMail}}) {
            const std::optional<std::string> number = numberedKind(lower, prefix);
            if (!number)
                continue;
            columns[c].role = role;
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
    const std::size_t separator = cell.find(" ::: ");
    return trimmedOfControls(separator == std::string::npos ? cell : cell.substr(0, separator));
}

bool isColumnField(std::string_view name)
{
    for (const char *column : {LastNameField, FirstNameField, PhoneField, EMailField})
        if (equalsIgnoreAsciiCase(name, column))
            return true;
    return false;
}

} // namespace

bool CsvMapping::recognises(const std::vector<std::string> &header)
{
    const std::vector<Column> columns = columnsOf(header);
    return std::any_of(columns.begin(), columns.end(), [](const Column &c) { return c.role != Role::None; });
}

std::vector<Record> CsvMapping::toRecords(const CsvTable &table, const std::string &file)
{
    const std::vector<Column> columns = columnsOf(table.header);
    std::vector<Record> records;
    records.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string> &row = table.rows[r];
        std::string last, first, full, company;
        std::string workPhone, primaryPhone, anyPhone, primaryMail, anyMail;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string value = firstValue(row[c]);
            if (value.empty())
                continue;
            const std::string type = columns[c].typeColumn >= 0 ? asciiLower(row[std::size_t(columns[c].typeColumn)])
                                                                : std::string();
            const bool typedWork = type.find("work") != std::string::npos;
            const bool typedPrimary = type.find('*') != std::string::npos;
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
        const std::string phone = !workPhone.empty() ? workPhone : !primaryPhone.empty() ? primaryPhone : anyPhone;
        const std::string mail = !primaryMail.empty() ? primaryMail : anyMail;

        Record record;
        record.line = table.rowLines[r];
        for (const std::string *candidate : std::initializer_list<const std::string *>{&last, &full, &company, &mail, &phone})
            if (record.displayName.empty())
                record.displayName = trimmedOfControls(*candidate);
        if (record.displayName.empty())
            throw FormatError(file, record.line, "a row without a name, company, e-mail or telephone");

        record.fields.push_back({LastNameField, last});
        record.fields.push_back({FirstNameField, first});
        if (!phone.empty())
            record.fields.push_back({PhoneField, phone});
        if (!mail.empty())
            record.fields.push_back({EMailField, mail});
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!row[c].empty() && !isColumnField(table.header[c]))
                record.fields.push_back({table.header[c], row[c]});
        records.push_back(std::move(record));
    }
    return records;
}

CsvTable CsvMapping::toTable(const std::vector<Record> &records)
{
    CsvTable table;
    // Column of (name, occurrence within an entry).
    std::map<std::pair<std::string, int>, std::size_t> columnOf;
    for (const Record &record : records) {
        std::map<std::string, int> seen;
        for (const Field &field : record.fields) {
            const std::string key = asciiLower(field.name);
            const auto column = std::pair{key, seen[key]++};
            if (columnOf.emplace(column, table.header.size()).second)
                table.header.push_back(field.name);
        }
    }
    for (const Record &record : records) {
        std::vector<std::string> row(table.header.size());
        std::map<std::string, int> seen;
        for (const Field &field : record.fields) {
            const std::string key = asciiLower(field.name);
            row[columnOf.at({key, seen[key]++})] = field.value;
        }
        table.rows.push_back(std::move(row));
        table.rowLines.push_back(0);
    }
    return table;
}

} // namespace contacts
