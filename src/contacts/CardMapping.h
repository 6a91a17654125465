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
// formatted name FN gives "Last Name" to a card without N), and the display
// name is the last name as the record dialog makes it. "Office Phone
// Number" is the TEL that takes calls (not a fax, pager or modem, unless
// there is no other), a work one first, then the most preferred, then the
// first, a tel: URI shown as its number; "E-Mail Address" is the most
// preferred EMAIL, else the first. Then every property of the card but
// VERSION is kept whole as a field named after its head,
// "[group.]NAME[;PARAM=value,...]", holding its value (see Property), so
// that export writes the card back as it came.
//
// Export: the kept properties in order; a record column's value goes into
// the property showing it, else the one import would choose, and that one
// is written first of its kind (so the column keeps to its property
// whatever the order of the fields). An edited name goes into N and FN.
// An entry made in the window gets N, FN, TEL and EMAIL from its columns.
// Only fields named after a vCard property (or an X- name) are written as
// properties; the others ("User ID", "Test Field", a CSV column such as END
// or FIRST_NAME) become X-ADDRESSPELGAR-FIELD;X-NAME=<field name>, which
// import turns back into the field; empty ones are left out.
class CardMapping {
public:
    static constexpr const char *PlainFieldProperty = "X-ADDRESSPELGAR-FIELD";

    // Throws FormatError (file, the card's line) for a card with nothing to
    // name its entry by: no name, organisation, e-mail or telephone.
    static Record toRecord(const Card &card, const std::string &file);
    static Card toCard(const Record &record, VCardVersion version);

    // The field name a property is kept under.
    static std::string fieldName(const Property &property);
    // The property a field holds, when its name is a property head: the
    // upper case name of a vCard property or an X- name, optional group and
    // parameters; nullopt for other fields.
    static std::optional<Property> propertyOf(const Field &field);

private:
    // The TYPE of the TEL made for an "Office Phone Number" that no TEL
    // holds: the kind of the CSV column that gave the number ("home",
    // "cell", "" for a telephone of no kind), else "work".
    static std::string telephoneType(const Record &record, const std::string &phone);
};

} // namespace contacts
