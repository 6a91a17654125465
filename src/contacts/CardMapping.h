#pragma once

#include "Card.h"
#include "Record.h"
#include "VCardWriter.h"

#include <optional>
#include <string>

namespace contacts {

// Cards to entries and back.
//
// Import: the structured name (N) gives "Last Name" and "First Name" (the
// formatted name FN gives "Last Name" when N has neither), and the display
// name is the last name as the record dialog makes it. The work telephone
// (else the preferred, else the first) gives "Office Phone Number"; the
// preferred (else the first) e-mail gives "E-Mail Address". Then every
// property of the card but VERSION is kept whole as a field named after its
// head, "[group.]NAME[;PARAM=value,...]", holding its value (see Property),
// so that export writes the card back as it came.
//
// Export: the kept properties in order; N, TEL and EMAIL take what the
// record columns hold now (an entry edited in the window exports its edits);
// an entry made in the window gets N, FN, TEL and EMAIL from its columns.
// Fields that are not vCard properties ("User ID", "Test Field", a CSV
// column) become X-ADDRESSPELGAR-FIELD;X-NAME=<field name>, which import
// turns back into the field; empty ones are left out.
class CardMapping {
public:
    static constexpr const char *PlainFieldProperty = "X-ADDRESSPELGAR-FIELD";

    // Throws FormatError (file, the card's line) for a card with nothing to
    // name its entry by: no name, organisation, e-mail or telephone.
    static Record toRecord(const Card &card, const std::string &file);
    static Card toCard(const Record &record, VCardVersion version);

    // The field name a property is kept under.
    static std::string fieldName(const Property &property);
    // The property a field holds, when its name is a property head (upper
    // case name, optional group and parameters); nullopt for other fields.
    static std::optional<Property> propertyOf(const Field &field);

private:
    // The TYPE of the TEL made for an "Office Phone Number" that no TEL
    // holds: the kind of the CSV column that gave the number ("home",
    // "cell", "" for a telephone of no kind), else "work".
    static std::string telephoneType(const Record &record, const std::string &phone);
};

} // namespace contacts
