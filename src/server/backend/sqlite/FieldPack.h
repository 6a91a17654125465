#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The fields of an entry as a SQLite store keeps them: packed, in order, in
// one column of the entry's row. Reading a book is then one row per entry,
// not one per field, and a field is changed by rewriting its entry's row.
//
// A field is: its number within the entry, its type, its name and its value;
// numbers, type and lengths as unsigned LEB128 varints (the type zigzagged),
// the texts as raw bytes, so any bytes round-trip. A field's id, for the
// objects, is its entry's id and its number together (fieldId): numbers are
// never reused within an entry, and entry ids never at all, so neither are
// field ids.
namespace collab::backend::fieldpack {

struct Field {
    std::uint32_t number = 0;
    std::int32_t type = 1;
    std::string_view name;
    std::string_view value;
};

// Numbers take the low bits of a field id; an entry can be given this many
// fields over its life.
inline constexpr int NumberBits = 24;
inline constexpr std::uint32_t MaxNumber = (std::uint32_t{1} << NumberBits) - 1;
// Entry ids up to here leave field ids positive 64-bit integers.
inline constexpr std::int64_t MaxEntryId = (std::int64_t{1} << (63 - NumberBits)) - 1;

inline std::int64_t fieldId(std::int64_t entryId, std::uint32_t number) noexcept
{
    return (entryId << NumberBits) | number;
}
inline std::int64_t entryOf(std::int64_t fieldId) noexcept { return fieldId >> NumberBits; }
inline std::uint32_t numberOf(std::int64_t fieldId) noexcept
{
    return static_cast<std::uint32_t>(fieldId & MaxNumber);
}

void append(std::string &packed, const Field &field);

// Reads the fields of one entry's packed column in order.
class Reader {
public:
    explicit Reader(std::string_view packed) noexcept : rest_(packed) {}
    // False at the end; throws Malformed for bytes that are not packed
    // fields (a damaged store).
    bool next(Field &field);

private:
    std::string_view rest_;
};

struct Malformed {};

} // namespace collab::backend::fieldpack
