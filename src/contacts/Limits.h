#pragma once

#include <cstddef>
#include <string>

namespace contacts {

// What the contacts program takes in and gives out, the same for every path:
// a vCard property, a CSV cell and a field the export writes.
struct Limits {
    // The largest value of one field, as the store keeps it: a property's
    // value once its line is unfolded and its escapes undone (inline data
    // stays base64, so a photo of some 12 MB fits), a CSV cell. The export
    // leaves out a field over it (and says so), so what it writes reads
    // back.
    static constexpr std::size_t MaxValueOctets = std::size_t(16) << 20;
    // The longest unfolded vCard line read before its value is decoded:
    // room for escapes and quoted-printable (three octets for one) around a
    // value of MaxValueOctets.
    static constexpr std::size_t MaxLineOctets = 3 * MaxValueOctets + (std::size_t(64) << 10);

    // "16 MiB", for messages.
    static std::string valueLimitText() { return std::to_string(MaxValueOctets >> 20) + " MiB"; }
};

} // namespace contacts
