#pragma once

#include "Records.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// Texts and checks both backends share, so that a user gets the same
// failure whichever database keeps the store.
namespace collab::store::texts {

inline constexpr const char *PersonalBookName = "Personal Address Book";
inline constexpr const char *SystemBookName = "System Address Book";
inline constexpr const char *GoneBook = "The address book no longer exists; it was deleted";
inline constexpr const char *GoneEntry = "The entry no longer exists; it was deleted";
inline constexpr const char *GoneField = "The field no longer exists; it was deleted";
inline constexpr const char *GoneDefinition = "The field definition no longer exists; its address book was deleted";
// Whether a failure's text says that the row it needed is gone, and nothing
// else: one of the four texts above, as the backends throw them.
inline bool saysGone(std::string_view text)
{
    return text == GoneBook || text == GoneEntry || text == GoneField || text == GoneDefinition;
}
inline constexpr const char *EmptyBookName = "Cannot add the address book: its name is empty";
inline constexpr const char *EmptyDefinitionName = "Cannot add the field definition: its name is empty";
inline constexpr const char *SystemBookDelete = "The system address book cannot be deleted";
inline constexpr const char *SystemEntryAdd = "Entries cannot be added to the system address book";
inline constexpr const char *SystemEntryDelete = "Entries of the system address book cannot be deleted";
inline constexpr const char *SystemFieldAdd = "Fields cannot be added to entries of the system address book";
inline constexpr const char *SystemFieldChange = "Fields of the system address book cannot be changed";
inline constexpr const char *SystemFieldDelete = "Fields of the system address book cannot be deleted";
inline constexpr const char *SystemDefinitionAdd = "Field definitions cannot be added to the system address book";
inline constexpr const char *EntryFieldsExhausted =
    "Cannot add the field: the entry has been given as many fields as it can hold over its life";
inline constexpr const char *MalformedFields = "the store is damaged (the fields of an entry cannot be read)";
inline constexpr const char *MalformedEntries = "the store is damaged (a book has fewer entries than its index lists)";
inline constexpr const char *BatchUndone = "an earlier failure already undid the batch of changes";
// The end of a user command whose changes were committed but could not be
// written to stable storage; followed by the cause.
inline constexpr const char *CommandNotDurable =
    "The changes of this command were made but may be lost if the computer stops: ";
// The fields of an account's entry in the system address book, in order:
// also the field definitions of the system address book.
inline constexpr const char *DirectoryFields[] = {"Last Name", "First Name", "User ID", "E-Mail Address"};
inline constexpr std::size_t DirectoryFieldCount = std::size(DirectoryFields);

// The values of those fields for a person, in the same order.
inline std::array<std::string_view, DirectoryFieldCount> directoryValues(const UserIdentity &person)
{
    return {person.lastName, person.firstName, person.userId, person.email};
}

// A user's text inside a message: control bytes shown as '?', long texts cut.
inline std::string inQuotes(std::string_view text)
{
    constexpr std::size_t Limit = 60;
    std::string shown;
    for (char c : text.substr(0, Limit))
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "'" + shown + (text.size() > Limit ? "...'" : "'");
}

inline bool blank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

inline std::string bookNameTaken(std::string_view name)
{
    return "Cannot add the address book: there is already an address book named " + inQuotes(name);
}

inline std::string definitionTaken(std::string_view name)
{
    return "Cannot add the field definition: the address book already defines " + inQuotes(name);
}

// Field names match with ASCII case ignored.
inline bool sameFieldName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace collab::store::texts
