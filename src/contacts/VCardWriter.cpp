#include "VCardWriter.h"

#include "automation/Text.h"

#include <cctype>

namespace contacts {

namespace {

bool needsQuotes(std::string_view value)
{
    return value.find_first_of(",;:") != std::string_view::npos;
}

// A parameter value: quoted when it holds a separator; quotes inside are
// not representable and become apostrophes, newlines blanks.
std::string parameterValue(std::string value)
{
    for (char &c : value) {
        if (c == '"')
            c = '\'';
        else if (c == '\n' || c == '\r')
            c = ' ';
    }
    return needsQuotes(value) ? "\"" + value + "\"" : value;
}

// The media type of a vCard 3.0 image or sound TYPE ("JPEG" -> image/jpeg).
std::string mediaType(const Property &property)
{
    const auto *types = property.parameter("TYPE");
    std::string type = types && !types->empty() ? automation::asciiLower(types->front()) : std::string();
    if (type.find('/') != std::string::npos)
        return type;
    const std::string kind = property.name == "SOUND" ? "audio/" : property.name == "KEY" ? "application/" : "image/";
    return type.empty() ? "application/octet-stream" : kind + type;
}

// Property as vCard 4.0 spells inline data: ENCODING=b and its TYPE become
// a data: URI.
Property asDataUri(const Property &property)
{
    Property converted = property;
    converted.value = "data:" + mediaType(property) + ";base64," + property.value;
    std::erase_if(converted.parameters,
                  [](const Parameter &p) { return p.name == "ENCODING" || p.name == "TYPE"; });
    return converted;
}

// Property as vCard 3.0 spells inline data: a base64 data: URI becomes
// ENCODING=b with the media's subtype as TYPE ("image/jpeg" JPEG).
Property asInlineBinary(const Property &property)
{
    const std::string_view value = property.value;
    const std::size_t comma = value.find(',');
    const std::string_view head = value.substr(0, comma);
    if (comma == std::string_view::npos || !head.ends_with(";base64"))
        return property;
    std::string_view media = head.substr(5, head.size() - 5 - 7); // between "data:" and ";base64"
    media = media.substr(0, media.find(';'));
    std::string subtype = std::string(media.substr(media.find('/') + 1));
    for (char &c : subtype)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Property converted = property;
    converted.value = std::string(value.substr(comma + 1));
    std::erase_if(converted.parameters, [](const Parameter &p) {
        return p.name == "ENCODING" || p.name == "TYPE" || p.name == "VALUE" || p.name == "MEDIATYPE";
    });
    converted.parameters.push_back({"ENCODING", {"b"}});
    if (!subtype.empty())
        converted.parameters.push_back({"TYPE", {subtype}});
    return converted;
}

// A structured value as written: the escapes it keeps, line breaks as \n;
// in the lists of CATEGORIES and NICKNAME, which have no components, a
// semicolon escaped.
std::string structuredValue(const Property &property)
{
    const std::string value = canonicalEscapes(property.value);
    if (property.name != "CATEGORIES" && property.name != "NICKNAME")
        return value;
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            out += {value[i], value[i + 1]};
            ++i;
        } else {
            out += value[i] == ';' ? std::string("\\;") : std::string(1, value[i]);
        }
    }
    return out;
}

bool isMedia(const Property &property)
{
    return property.name == "PHOTO" || property.name == "LOGO" || property.name == "SOUND" || property.name == "KEY";
}

bool isBinary(const Property &property)
{
    const auto *encoding = property.parameter("ENCODING");
    return encoding && !encoding->empty() && automation::equalsIgnoreAsciiCase(encoding->front(), "b");
}

} // namespace

std::string VCardWriter::fold(std::string_view line)
{
    std::string out;
    out.reserve(line.size() + line.size() / 30 + 2);
    std::size_t start = 0;
    std::size_t room = LineOctets; // the first line has all 75; others a blank and 74
    while (line.size() - start > room) {
        std::size_t end = start + room;
        // Back to the first byte of a UTF-8 sequence.
        while (end > start && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        out.append(line.substr(start, end - start));
        out += "\r\n ";
        start = end;
        room = LineOctets - 1;
    }
    out.append(line.substr(start));
    out += "\r\n";
    return out;
}

std::string VCardWriter::contentLine(const Property &property)
{
    std::string line;
    if (!property.group.empty())
        line += property.group + '.';
    line += property.name;
    for (const Parameter &parameter : property.parameters) {
        line += ';';
        line += parameter.name;
        line += '=';
        for (std::size_t i = 0; i < parameter.values.size(); ++i) {
            if (i > 0)
                line += ',';
            line += parameterValue(parameter.values[i]);
        }
    }
    line += ':';
    if (isBinary(property)) {
        line += property.value;
    } else if (hasUriValue(property)) {
        // A URI has no escapes; a line break cannot be part of one.
        for (char c : property.value)
            line += c == '\n' || c == '\r' ? ' ' : c;
    } else if (hasStructuredValue(property.name)) {
        line += structuredValue(property);
    } else {
        line += escapeText(property.value);
    }
    return fold(line);
}

std::string VCardWriter::write(const std::vector<Card> &cards, VCardVersion version)
{
    std::string out;
    for (const Card &card : cards) {
        out += "BEGIN:VCARD\r\n";
        out += version == VCardVersion::V40 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
        bool hasN = false;
        for (const Property &property : card.properties) {
            if (property.name == "VERSION")
                continue;
            if (version == VCardVersion::V30 && property.name == "N") {
                // 3.0 has one N; 4.0's others are variants (ALTID) of it.
                if (hasN)
                    continue;
                hasN = true;
            }
            if (version == VCardVersion::V40 && isBinary(property))
                out += contentLine(asDataUri(property));
            else if (version == VCardVersion::V30 && isMedia(property) && property.value.starts_with("data:"))
                out += contentLine(asInlineBinary(property));
            else
                out += contentLine(property);
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace contacts
