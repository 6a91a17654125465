#pragma once

#include "Card.h"
#include "Limits.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// Reads the cards of a vCard file: versions 2.1 (quoted-printable, CHARSET,
// bare type parameters, soft line breaks), 3.0 and 4.0; folded lines,
// escapes, groups, several cards; lines ending in CRLF, LF, CR CR LF (a
// CRLF file whose line ends were converted once more) or, in a file
// without LF, CR alone.
//
// The whole text is checked before anything is returned: every failure
// throws FormatError with the file name and the line, and no card is given
// out of a file that has one.
class VCardReader {
public:
    // The longest property line taken, unfolded, and the largest value
    // (Limits): bigger ones are files nobody meant to import into an
    // address book.
    static constexpr std::size_t MaxLineOctets = Limits::MaxLineOctets;

    // True when text (a file's UTF-8 text, see TextDecoding::fileText)
    // begins, after blank lines, with a BEGIN:VCARD line.
    static bool looksLikeVCard(std::string_view text);
    // True when it begins with a line that reads as a vCard property
    // (VERSION:, FN:, ...): a card that lost its BEGIN:VCARD.
    static bool looksLikeCardContent(std::string_view text);

    // Throws FormatError naming file.
    static std::vector<Card> read(std::string_view text, const std::string &file);
};

} // namespace contacts
