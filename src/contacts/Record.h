#pragma once

#include <string>
#include <vector>

namespace contacts {

// A field of an address book entry, as the server keeps it.
struct Field {
    std::string name;
    std::string value;
    friend bool operator==(const Field &, const Field &) = default;
};

// An address book entry: its display name and its fields in order.
struct Record {
    std::string displayName;
    std::vector<Field> fields;
    int line = 0; // where it begins in the file it was read from (0: not read from one)

    // The value of the first field named so (ASCII case-insensitively), or
    // null.
    const std::string *field(std::string_view name) const;
};

// The record columns the windows show, filled from a card or a CSV row.
inline constexpr const char *LastNameField = "Last Name";
inline constexpr const char *FirstNameField = "First Name";
inline constexpr const char *PhoneField = "Office Phone Number";
inline constexpr const char *EMailField = "E-Mail Address";

// The display name the record dialog gives an entry: the last name without
// blanks and control characters (codes 32 and below) at either end.
std::string trimmedOfControls(std::string_view text);

} // namespace contacts
