#include "VCardWriter.h"

#include "automation/Text.h"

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
            line += c == '\n' ? ' ' : c;
    } else if (hasStructuredValue(property.name)) {
        for (char c : property.value)
            line += c == '\n' ? std::string("\\n") : std::string(1, c);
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
        for (const Property &property : card.properties) {
            if (property.name == "VERSION")
                continue;
            if (version == VCardVersion::V40 && isBinary(property))
                out += contentLine(asDataUri(property));
            else
                out += contentLine(property);
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace contacts
