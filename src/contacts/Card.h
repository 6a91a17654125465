#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// One parameter of a vCard property: its name in upper case and its values
// in the order given (TYPE=home,voice has two).
struct Parameter {
    std::string name;
    std::vector<std::string> values;
    friend bool operator==(const Parameter &, const Parameter &) = default;
};

// One property of a card, decoded: transfer encodings and character sets
// are gone, and the value is UTF-8 text.
//
// The value is kept in one of two forms, chosen by the property's name
// (hasStructuredValue): the properties whose value has components or lists
// (N, ADR, ORG, ...) keep the escaped form of vCard 4.0, so that their
// separators stay apart from the commas and semicolons inside a component;
// every other property keeps its plain text, escapes undone.
struct Property {
    std::string group; // "item1" in item1.EMAIL, else empty
    std::string name;  // upper case
    std::vector<Parameter> parameters;
    std::string value;
    int line = 0; // where the property begins in its file (0: not read from a file)

    // The values of the parameter named (upper case), or null.
    const std::vector<std::string> *parameter(std::string_view name) const;
    // True when a TYPE value (or, for PREF, a PREF parameter) equals type,
    // ASCII case-insensitively.
    bool hasType(std::string_view type) const;
    // How much the card prefers this property among those of its name: the
    // PREF parameter's value (1 the most preferred), 1 for TYPE=pref, and
    // above every PREF value (101) when neither is given.
    int preference() const;
};

struct Card {
    std::vector<Property> properties;
    int line = 0; // the line of BEGIN:VCARD

    // The first property named (upper case), or null.
    const Property *find(std::string_view name) const;
};

// The properties whose value keeps its escaped form (see Property).
bool hasStructuredValue(std::string_view name);
// The properties whose value is a URI, written without escapes.
bool hasUriValue(const Property &property);

// Text escapes of vCard 3.0 and 4.0: backslash, comma, semicolon, newline
// (a CR LF, a CR or a LF alike).
std::string escapeText(std::string_view text);
// Undoes them: \n or \N is a newline, a backslash before any other
// character is that character (\" as some address books write it is a
// quote, as lenient readers take it); a backslash at the end stays.
std::string unescapeText(std::string_view text);
// An escaped structured value with the escapes the standard has: \\ \, \;
// and \n kept, any other backslash escape replaced by its character, line
// breaks as \n.
std::string canonicalEscapes(std::string_view escaped);
// Text with every line break (CR LF, CR or LF) as LF.
std::string withLfLineBreaks(std::string_view text);
// The components of an escaped structured value, split at the semicolons
// that are not escaped; each component stays escaped.
std::vector<std::string> splitComponents(std::string_view escaped);

} // namespace contacts
