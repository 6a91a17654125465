#pragma once

#include "Card.h"

#include <string>
#include <vector>

namespace contacts {

enum class VCardVersion { V30, V40 };

// Writes cards as vCard 4.0 (or 3.0): CRLF line ends, lines folded at 75
// octets without splitting a UTF-8 sequence, every text value escaped.
// The VERSION line is the writer's; a card's own VERSION property, if any,
// is left out. In 4.0, inline binary data (ENCODING=b) becomes a data: URI,
// as that version spells it; in 3.0 a base64 data: URI becomes ENCODING=b
// with its TYPE, and only the first N is written (4.0's others are ALTID
// variants, which 3.0 does not have).
class VCardWriter {
public:
    static constexpr std::size_t LineOctets = 75;

    static std::string write(const std::vector<Card> &cards, VCardVersion version);
    // One content line, folded, with its CRLF.
    static std::string contentLine(const Property &property);
    // Folds one unfolded line at LineOctets octets, continuation lines
    // beginning with a blank; each line ends with CRLF.
    static std::string fold(std::string_view line);
};

} // namespace contacts
