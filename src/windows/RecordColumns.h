#pragma once

#include <array>
#include <string_view>

namespace addressbook {

// The grid's record columns and the field each one shows, in column order.
// Fields are matched to columns by name, ASCII case-insensitively.
struct RecordColumn {
    const char *header;
    std::string_view fieldName; // a view: a refresh compares it some 50 times per entry
};

inline constexpr std::array<RecordColumn, 6> RecordColumns{{
    {"Last Name", "Last Name"},
    {"First Name", "First Name"},
    {"Phone", "Office Phone Number"},
    {"User ID", "User ID"},
    {"E-Mail", "E-Mail Address"},
    {"Test Field", "Test Field"},
}};

inline constexpr int TestFieldColumn = 5;
inline constexpr int FixedColumnCount = 5;

} // namespace addressbook
