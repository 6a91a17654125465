/*
 * Parses vCard text into cards, checking all of it first. The text is split once into numbered
 * physical lines. The reader walks them by index, unfolding continuation lines and
 * quoted-printable soft breaks into logical lines. Each card's properties are collected between
 * BEGIN:VCARD and END:VCARD. Each property is parsed into group, name, parameters and value:
 * transfer encoding is decoded, charset converted, UTF-8 checked, and escapes normalised by
 * version. Every error throws FormatError with file and line through fail, so cards come back only
 * from a valid file.
 */
#include "VCardReader.h"

#include "FormatError.h"
#include "TextDecoding.h"

#include "automation/Text.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace contacts {

namespace {

using automation::equalsIgnoreAsciiCase;

// The version decides how values are unescaped; a card reads as 3.0 until its VERSION property
// says otherwise.
enum class Version { V21, V30, V40 };

// One physical line: its text without the line end, and its number.
struct PhysicalLine {
    std::string_view text;
    int number;
};

// Lines end in LF, CRLF or CR CR LF (a CRLF file converted once more), or,
// in a file without any LF, in CR alone. A CR inside a line of a file with
// LFs stays part of it.
std::vector<PhysicalLine> physicalLines(std::string_view text)
{
    // With LF present, a line "A\r\r" loses both trailing CRs to the loop below; a third CR would
    // stay.
    const char end = text.find('\n') == std::string_view::npos ? '\r' : '\n';
    std::vector<PhysicalLine> lines;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(end, start);
        // A trailing line end adds no empty line: "A\nB\n" gives two lines, because the loop stops
        // once start reaches the end.
        const std::size_t next = stop == std::string_view::npos ? text.size() : stop + 1;
        if (stop == std::string_view::npos)
            stop = text.size();
        std::string_view line = text.substr(start, stop - start);
        for (int i = 0; i < 2 && end == '\n' && line.ends_with('\r'); ++i)
            line.remove_suffix(1);
        // Numbers count from 1 over every physical line, blank ones included, so errors match an
        // editor's lines.
        lines.push_back({line, ++number});
        start = next;
    }
    return lines;
}

bool isBlank(std::string_view line)
{
    for (char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// The part of a logical line before the ':' that is not inside quotes.
std::size_t headEnd(std::string_view line)
{
    // Quotes toggle, so the ':' in LABEL="a:b" does not end the head; with no unquoted ':' the
    // result is npos.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return std::string_view::npos;
}

bool isQuotedPrintable(std::string_view line)
{
    const std::size_t end = headEnd(line);
    // The whole head is searched in lower case, so both ENCODING=QUOTED-PRINTABLE and 2.1's bare
    // QUOTED-PRINTABLE match.
    std::string head = automation::asciiLower(line.substr(0, end == std::string_view::npos ? line.size() : end));
    return head.find("quoted-printable") != std::string::npos;
}

bool isNameCharacter(char c)
{
    // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Quoted-printable: =XX is a byte, '=' at the end of a line joins it to the
// next (the reader has already joined them); a '=' not followed by two hex
// digits stays as it is, as lenient readers do.
std::string decodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "=C3" gives 12 * 16 + 3 = 195; "=4" at the end or "=ZZ" fails the digit test and
                // is copied as it is.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Line breaks inside a value (from quoted-printable) as LF alone.
std::string withoutCarriageReturns(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF keeps only the LF, and a lone CR becomes LF: "a\r\nb\rc" becomes "a\nb\nc".
        if (text[i] != '\r')
            out += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            out += '\n';
    }
    return out;
}

// A vCard 2.1 text value: only \; (and, as writers use them, \, and \\)
// are escapes.
std::string unescape21(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == ';' || text[i + 1] == ',' || text[i + 1] == '\\')) {
            // The escaped character is copied and skipped; any other backslash, such as the one in
            // "\n", stays.
            out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// A vCard 2.1 structured value in the escaped form of 4.0: its components
// apart at the bare semicolons, the commas, backslashes and newlines inside
// them escaped.
std::string structured21(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Escaped separators stay escaped, a bare ';' still separates components, and a bare ','
        // or '\' gains a backslash: "Doe;John,Jr" becomes "Doe;John\,Jr".
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ';' || text[i + 1] == ',' || text[i + 1] == '\\')) {
            out += '\\';
            out += text[++i];
        } else if (c == ';') {
            out += ';';
        } else if (c == ',' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

class Reader {
public:
    // file_ holds a reference, so file must outlive the Reader, as it does inside
    // VCardReader::read.
    Reader(std::string_view text, const std::string &file) : file_(file), lines_(physicalLines(text)) {}

    std::vector<Card> read()
    {
        std::vector<Card> cards;
        std::size_t i = 0;
        while (i < lines_.size()) {
            // The number is taken before nextLogical moves i, so errors name the first physical
            // line of a folded property.
            const int number = lines_[i].number;
            std::string logical = nextLogical(i);
            if (isBlank(logical))
                continue;
            if (!equalsIgnoreAsciiCase(trimmed(logical), "BEGIN:VCARD"))
                fail(number, outsideCard(logical));
            cards.push_back(readCard(i, number));
        }
        if (cards.empty())
            fail(0, "no card in the file");
        return cards;
    }

private:
    [[noreturn]] void fail(int line, const std::string &message) const { throw FormatError(file_, line, message); }

    static std::string_view trimmed(std::string_view text)
    {
        // Only the end is trimmed: a leading blank would have made the line a fold anyway.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    static std::string outsideCard(std::string_view line)
    {
        if (equalsIgnoreAsciiCase(trimmed(line), "END:VCARD"))
            return "END:VCARD without a BEGIN:VCARD before it";
        return "\"" + shortened(line) + "\" outside a card: a card begins with BEGIN:VCARD and ends with END:VCARD";
    }

    static std::string shortened(std::string_view line)
    {
        // Long lines are cut to 40 bytes plus "..." for messages.
        return line.size() > 40 ? std::string(line.substr(0, 40)) + "..." : std::string(line);
    }

    // Joins folded lines (and 2.1's quoted-printable soft line breaks) from
    // index i on, and moves i past them.
    std::string nextLogical(std::size_t &i)
    {
        const int number = lines_[i].number;
        std::string logical(lines_[i].text);
        ++i;
        for (;;) {
            // The size is checked after each join, so an oversized property fails before it grows
            // further.
            check(logical, number);
            // A soft line break of quoted-printable first: the next line
            // goes on as it is, a blank at its start included.
            if (i < lines_.size() && logical.ends_with('=') && isQuotedPrintable(logical)) {
                // The soft-break '=' is removed: "NOTE;QUOTED-PRINTABLE:A=" then " B" gives "...:A
                // B".
                logical.pop_back();
                logical.append(lines_[i].text);
                ++i;
                continue;
            }
            if (i < lines_.size() && !lines_[i].text.empty() &&
                (lines_[i].text[0] == ' ' || lines_[i].text[0] == '\t')) {
                // A fold loses exactly one leading space or tab: "NOTE:ab" then " cd" gives
                // "NOTE:abcd".
                logical.append(lines_[i].text.substr(1));
                ++i;
                continue;
            }
            return logical;
        }
    }

    void check(const std::string &logical, int number) const
    {
        if (logical.size() > VCardReader::MaxLineOctets)
            fail(number, tooBig());
    }

    static std::string tooBig()
    {
        return "a property of more than " + Limits::valueLimitText() + " (a file too big for an address book)";
    }

    Card readCard(std::size_t &i, int beginLine)
    {
        Card card;
        card.line = beginLine;
        Version version = Version::V30; // a card that does not say reads as 3.0
        for (;;) {
            // Running out of lines inside a card names the line where the card began.
            if (i >= lines_.size())
                fail(beginLine, "the card begun here has no END:VCARD");
            const int number = lines_[i].number;
            std::string logical = nextLogical(i);
            if (isBlank(logical))
                continue;
            if (equalsIgnoreAsciiCase(trimmed(logical), "END:VCARD"))
                return card;
            // A second BEGIN:VCARD before END:VCARD is reported at the first card's line, with the
            // new card's line in the message.
            if (equalsIgnoreAsciiCase(trimmed(logical), "BEGIN:VCARD"))
                fail(beginLine, "the card begun here has no END:VCARD (another card begins at line " +
                                    std::to_string(number) + ")");
            Property property = parse(logical, number, version);
            // parse has uppercased the name, so this comparison is case-insensitive; VERSION is
            // not stored among the properties.
            if (property.name == "VERSION") {
                const std::string value(trimmed(property.value));
                if (value == "2.1")
                    version = Version::V21;
                else if (value == "3.0")
                    version = Version::V30;
                else if (value == "4.0")
                    version = Version::V40;
                else
                    fail(number, "vCard version \"" + value + "\" is not one of 2.1, 3.0 and 4.0");
                // Properties before VERSION (it should come first) are read
                // as 3.0; the version is the writer's choice on export.
                continue;
            }
            card.properties.push_back(std::move(property));
        }
    }

    Property parse(const std::string &line, int number, Version version) const
    {
        const std::size_t colon = headEnd(line);
        if (colon == std::string::npos)
            fail(number, "\"" + shortened(line) + "\" is not a vCard property (no ':')");
        Property property;
        property.line = number;
        const std::string_view head(line.data(), colon);
        // The value is everything after the first unquoted colon, further colons included.
        std::string_view value(line.data() + colon + 1, line.size() - colon - 1);

        // [group.]name
        std::size_t nameEnd = 0;
        while (nameEnd < head.size() && head[nameEnd] != ';')
            ++nameEnd;
        std::string_view name = head.substr(0, nameEnd);
        // rfind takes the last dot: "item1.TEL" gives group "item1" and name "TEL", "a.b.TEL"
        // group "a.b".
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
            property.group = std::string(name.substr(0, dot));
            name.remove_prefix(dot + 1);
        }
        if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter))
            fail(number, "\"" + shortened(line) + "\" is not a vCard property (bad name)");
        property.name = upper(name);
        // The rest of the head is empty or begins with ';', which parseParameters skips.
        parseParameters(head.substr(nameEnd), property, number);

        std::string bytes(value);
        // Only the first ENCODING value decides the decoding.
        if (const auto *encoding = property.parameter("ENCODING")) {
            if (!encoding->empty() && equalsIgnoreAsciiCase(encoding->front(), "QUOTED-PRINTABLE")) {
                // Quoted-printable is decoded to bytes, and its parameter dropped, since the value
                // no longer carries that encoding.
                bytes = decodeQuotedPrintable(bytes);
                drop(property, "ENCODING");
            } else if (!encoding->empty() && (equalsIgnoreAsciiCase(encoding->front(), "BASE64") ||
                                              equalsIgnoreAsciiCase(encoding->front(), "B"))) {
                // Folded base64 keeps blanks of the folds in 2.1.
                std::erase_if(bytes, [](char c) { return c == ' ' || c == '\t'; });
                // Base64 stays encoded under ENCODING=b; the parameter keeps the value raw at the
                // branch below.
                setParameter(property, "ENCODING", "b");
            } else if (!encoding->empty() && (equalsIgnoreAsciiCase(encoding->front(), "8BIT") ||
                                              equalsIgnoreAsciiCase(encoding->front(), "7BIT"))) {
                // 8BIT and 7BIT need no decoding; any other encoding keeps its parameter and its
                // raw bytes.
                drop(property, "ENCODING");
            }
        }
        // Conversion follows transfer decoding because quoted-printable bytes are in the named
        // charset; an empty name takes the same "unknown charset" path through the thrown
        // invalid_argument.
        if (const auto *charset = property.parameter("CHARSET")) {
            const std::string name = charset->empty() ? std::string() : charset->front();
            std::optional<std::string> converted;
            try {
                if (name.empty())
                    throw std::invalid_argument("no charset");
                converted = TextDecoding::toUtf8(bytes, name);
            } catch (const std::invalid_argument &) {
                fail(number, "unknown charset \"" + name + "\"");
            }
            if (!converted)
                fail(number, "the value is not valid " + name + " text");
            bytes = std::move(*converted);
            drop(property, "CHARSET");
        } else if (const std::size_t bad = TextDecoding::invalidUtf8(bytes); bad != std::string::npos) {
            // The byte count is 1-based within the unfolded line: in "FN:" followed by byte FF,
            // colon is 2 and bad 0, so byte 4.
            fail(number, "invalid UTF-8 (byte " + std::to_string(colon + 2 + bad) +
                             " of the property; give its CHARSET or save the file as UTF-8)");
        }
        // The group is not restricted by isNameCharacter, so its UTF-8 is checked here.
        if (TextDecoding::invalidUtf8(property.group + property.name) != std::string::npos)
            fail(number, "invalid UTF-8 in the property name");
        // CRs are normalised after conversion so that line breaks from decoded or converted text
        // become LF.
        bytes = withoutCarriageReturns(std::move(bytes));

        // Encoded and URI values stay raw; version 2.1 has its own escape rules, while 3.0 and 4.0
        // go through the shared helpers.
        if (property.parameter("ENCODING") || hasUriValue(property))
            property.value = std::move(bytes);
        else if (hasStructuredValue(property.name))
            property.value = version == Version::V21 ? structured21(bytes) : canonicalEscapes(bytes);
        else
            property.value = version == Version::V21 ? unescape21(bytes) : unescapeText(bytes);
        // The limit applies to the decoded value, after the unfolded line passed its own.
        if (property.value.size() > Limits::MaxValueOctets)
            fail(number, tooBig());
        return property;
    }

    // ;NAME=v1,v2;BARE;NAME="quoted:value" ... merged by name, order kept.
    void parseParameters(std::string_view text, Property &property, int number) const
    {
        std::size_t i = 0;
        while (i < text.size()) {
            // Each item starts after a ';'; the first comes from the text parse hands over, the
            // rest from the end of the item before.
            ++i; // the ';'
            std::size_t end = i;
            bool quoted = false;
            // Quotes protect ';' inside a value such as LABEL="a;b".
            while (end < text.size() && (quoted || text[end] != ';')) {
                if (text[end] == '"')
                    quoted = !quoted;
                ++end;
            }
            const std::string_view item = text.substr(i, end - i);
            i = end;
            // Empty items such as the middle of ";;" are skipped.
            if (item.empty())
                continue;
            const std::size_t equals = item.find('=');
            std::string name;
            std::vector<std::string> values;
            if (equals == std::string_view::npos) {
                // vCard 2.1's bare parameters: an encoding, or a type.
                const std::string bare = upper(item);
                if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT")
                    name = "ENCODING";
                else
                    name = "TYPE";
                values.emplace_back(item);
            } else {
                // Parameter names are uppercased so lookups and merges match; values keep their
                // case.
                name = upper(item.substr(0, equals));
                // TYPE="work,voice" is two types, as vCard 4.0 writes them.
                values = splitValues(item.substr(equals + 1), name == "TYPE");
            }
            // An item such as "=x" has an empty name and fails.
            if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter))
                fail(number, "a parameter without a name");
            for (const std::string &value : values)
                if (TextDecoding::invalidUtf8(value) != std::string::npos)
                    fail(number, "invalid UTF-8 in a parameter");
            addValues(property, name, std::move(values));
        }
    }

    static std::vector<std::string> splitValues(std::string_view text, bool splitQuoted)
    {
        // There is always at least one value, and quotes are dropped: "TYPE=" gives one empty
        // value, and quoted commas split only for TYPE.
        std::vector<std::string> values(1);
        bool quoted = false;
        for (char c : text) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && (!quoted || splitQuoted))
                values.emplace_back();
            else
                values.back() += c;
        }
        return values;
    }

    static void addValues(Property &property, const std::string &name, std::vector<std::string> values)
    {
        // Repeated names merge in order: "TYPE=work;TYPE=voice" becomes one TYPE with both values.
        for (Parameter &p : property.parameters)
            if (p.name == name) {
                p.values.insert(p.values.end(), values.begin(), values.end());
                return;
            }
        property.parameters.push_back({name, std::move(values)});
    }

    static void drop(Property &property, std::string_view name)
    {
        // Removes every parameter of that name.
        std::erase_if(property.parameters, [&](const Parameter &p) { return p.name == name; });
    }

    static void setParameter(Property &property, std::string_view name, std::string value)
    {
        // Only an existing parameter is replaced; nothing is added when the name is absent.
        for (Parameter &p : property.parameters)
            if (p.name == name)
                p.values = {std::move(value)};
    }

    const std::string &file_;
    std::vector<PhysicalLine> lines_;
};

bool firstLineIs(std::string_view text, bool (*test)(std::string_view))
{
    // Only the first 4096 bytes are split, and the first non-blank line alone decides.
    for (const PhysicalLine &line : physicalLines(text.substr(0, std::min<std::size_t>(text.size(), 4096))))
        if (!isBlank(line.text))
            return test(line.text);
    return false;
}

} // namespace

bool VCardReader::looksLikeVCard(std::string_view text)
{
    return firstLineIs(text, [](std::string_view line) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        return equalsIgnoreAsciiCase(line, "BEGIN:VCARD");
    });
}

bool VCardReader::looksLikeCardContent(std::string_view text)
{
    return firstLineIs(text, [](std::string_view line) {
        // The first 16 bytes are compared in lower case; "tel" and "email" match with anything
        // after them, such as TEL; or EMAIL:.
        const std::string lower = automation::asciiLower(line.substr(0, 16));
        for (const char *start : {"version:", "fn:", "fn;", "n:", "n;", "end:vcard", "tel", "email"})
            if (lower.starts_with(start))
                return true;
        return false;
    });
}

std::vector<Card> VCardReader::read(std::string_view text, const std::string &file)
{
    // The temporary Reader lives until read returns, so its line views over text stay valid.
    return Reader(text, file).read();
}

} // namespace contacts
