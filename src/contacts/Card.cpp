/*
 * Implements the property and card lookups and the vCard text escapes. Lookups scan parameters and
 * properties in order and match names exactly, while TYPE and VALUE values match ASCII
 * case-insensitively. Each escape helper makes one pass over the bytes and treats CR LF, a lone CR
 * and a lone LF as one line break. splitComponents keeps each component escaped, so callers
 * unescape a component only after splitting.
 */
#include "Card.h"

#include "automation/Text.h"

#include <algorithm>
#include <array>

namespace contacts {

const std::vector<std::string> *Property::parameter(std::string_view wanted) const
{
    for (const Parameter &p : parameters)
        if (p.name == wanted)
            return &p.values;
    return nullptr;
}

bool Property::hasType(std::string_view type) const
{
    if (const auto *types = parameter("TYPE"))
        for (const std::string &value : *types)
            if (automation::equalsIgnoreAsciiCase(value, type))
                return true;
    // A PREF parameter of any value also counts as type "pref", so hasType("pref") is true for
    // PREF=2.
    return automation::equalsIgnoreAsciiCase(type, "PREF") && parameter("PREF") != nullptr;
}

int Property::preference() const
{
    // 101 ranks after every PREF value a card can give (1 to 100), so a property with no
    // preference sorts after every ranked one.
    constexpr int NotPreferred = 101;
    int best = NotPreferred;
    if (const auto *pref = parameter("PREF"))
        for (const std::string &value : *pref) {
            int rank = 0;
            for (char c : value)
                rank = c >= '0' && c <= '9' && rank < NotPreferred ? rank * 10 + (c - '0') : NotPreferred;
            // A PREF without a value counts as the most preferred.
            best = std::min(best, value.empty() ? 1 : std::max(rank, 1));
        }
    if (const auto *types = parameter("TYPE"))
        for (const std::string &value : *types)
            if (automation::equalsIgnoreAsciiCase(value, "pref"))
                best = 1;
    return best;
}

const Property *Card::find(std::string_view name) const
{
    for (const Property &p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

bool hasStructuredValue(std::string_view name)
{
    static constexpr std::array<std::string_view, 8> Structured = {
        "N", "ADR", "ORG", "GENDER", "CLIENTPIDMAP", "CATEGORIES", "NICKNAME", "GEO"};
    // The match is exact, so the name must already be in upper case.
    return std::find(Structured.begin(), Structured.end(), name) != Structured.end();
}

bool hasUriValue(const Property &property)
{
    static constexpr std::array<std::string_view, 8> UriProperties = {
        "URL", "SOURCE", "FBURL", "CALADRURI", "CALURI", "MEMBER", "IMPP", "CAPURI"};
    if (std::find(UriProperties.begin(), UriProperties.end(), property.name) != UriProperties.end())
        return true;
    if (const auto *kind = property.parameter("VALUE"))
        for (const std::string &value : *kind)
            if (automation::equalsIgnoreAsciiCase(value, "uri") || automation::equalsIgnoreAsciiCase(value, "url"))
                return true;
    // A data: value counts as a URI even when neither its name nor a VALUE parameter marks it so.
    return property.value.starts_with("data:");
}

std::string escapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        case '\n': out += "\\n"; break;
        case '\r':
            out += "\\n";
            // A CR LF gives a single \n, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            break;
        default: out += c;
        }
    }
    return out;
}

std::string unescapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash at the very end is copied as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[i + 1];
        // Any other escaped character passes through bare, so \, gives a comma and \" gives a
        // quote.
        out += next == 'n' || next == 'N' ? '\n' : next;
        ++i;
    }
    return out;
}

std::string canonicalEscapes(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '\r' || c == '\n') {
            out += "\\n";
            if (c == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n')
                ++i;
        } else if (c != '\\' || i + 1 == escaped.size()) {
            out += c;
        } else {
            const char next = escaped[++i];
            if (next == '\\' || next == ',' || next == ';')
                out += {c, next};
            else if (next == 'n' || next == 'N')
                out += "\\n";
            else
                out += next;
        }
    }
    return out;
}

std::string withLfLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            out += text[i];
        else {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    return out;
}

std::vector<std::string> splitComponents(std::string_view escaped)
{
    // The list starts with one empty component, so an empty value gives {""} and callers may
    // always read element 0.
    std::vector<std::string> components(1);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        // An escaped pair is copied whole, so "a\;b;c" splits into "a\;b" and "c". A trailing
        // backslash falls through to the last branch.
        if (c == '\\' && i + 1 < escaped.size()) {
            components.back() += c;
            components.back() += escaped[++i];
        } else if (c == ';') {
            components.emplace_back();
        } else {
            components.back() += c;
        }
    }
    return components;
}

} // namespace contacts
