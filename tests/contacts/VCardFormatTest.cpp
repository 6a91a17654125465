// Reading and writing vCard: the samples of each version as typical
// exports write them, the escapes and folds that break parsers, the
// writer's folding and escaping, and import then export giving the cards
// back property for property.
#include "ContactsTestSupport.h"

#include "contacts/CardMapping.h"
#include "contacts/ContactFile.h"
#include "contacts/FormatError.h"
#include "contacts/TextDecoding.h"
#include "contacts/VCardReader.h"
#include "contacts/VCardWriter.h"

#include <gmock/gmock.h>

namespace {

using namespace contacts;
using contactstest::sample;
using ::testing::HasSubstr;

// Parses the named sample's contents with ContactFile::parse, passing the name along with them.
std::vector<Record> recordsOf(const std::string &file)
{
    return ContactFile::parse(sample(file), file);
}

std::string fieldOf(const Record &record, const std::string &name)
{
    for (const Field &field : record.fields)
        if (field.name == name)
            return field.value;
    return "<no field " + name + ">";
}

// One expected field of one card of a sample.
struct SampleField {
    const char *file;
    std::size_t card;
    const char *field; // "(display name)" for the entry's display name
    const char *value;
};

// Lets gtest print each case by file, card and field in its failure messages.
std::ostream &operator<<(std::ostream &out, const SampleField &c)
{
    return out << c.file << " card " << c.card << " " << c.field;
}

class VCardSampleTest : public ::testing::TestWithParam<SampleField> {};

TEST_P(VCardSampleTest, EachVersionsExportReadsIntoTheRecordColumnsAndKeptFields)
{
    const SampleField &c = GetParam();
    const std::vector<Record> records = recordsOf(c.file);
    // ASSERT stops the test before records[c.card] when the sample has fewer cards.
    ASSERT_LT(c.card, records.size());
    const Record &record = records[c.card];
    if (std::string(c.field) == "(display name)")
        EXPECT_EQ(record.displayName, c.value);
    else
        EXPECT_EQ(fieldOf(record, c.field), c.value);
}

// Field names are either record columns, such as Last Name or Office Phone Number, or a property
// key: its name and its parameters as the reader normalises them, for example
// "TEL;TYPE=CELL,PREF". Values are the decoded text. Structured values keep their escaped
// separators, as the ORG and CATEGORIES cases show.
INSTANTIATE_TEST_SUITE_P(
    Samples, VCardSampleTest,
    ::testing::Values(
        // 2.1: quoted-printable, charsets, bare types, soft line breaks.
        SampleField{"contacts-2.1.vcf", 0, "(display name)", "Müller"},
        SampleField{"contacts-2.1.vcf", 0, "First Name", "Jürgen"},
        SampleField{"contacts-2.1.vcf", 0, "Office Phone Number", "+49 30 5550123"}, // work before preferred
        SampleField{"contacts-2.1.vcf", 0, "E-Mail Address", "juergen@example.de"},
        SampleField{"contacts-2.1.vcf", 0, "TEL;TYPE=CELL,PREF", "+49 170 1234567"},
        SampleField{"contacts-2.1.vcf", 0, "TEL;TYPE=HOME", "+49 30 5550999"},
        SampleField{"contacts-2.1.vcf", 0, "NOTE",
                    "Grüße aus Berlin\nZweite Zeile; mit Semikolon, und Komma am Ende"},
        SampleField{"contacts-2.1.vcf", 0, "ADR;TYPE=HOME", ";;Hauptstraße 5;Köln;;50667;Deutschland"},
        SampleField{"contacts-2.1.vcf", 1, "Last Name", "Dvořák"}, // ISO-8859-2
        SampleField{"contacts-2.1.vcf", 1, "First Name", "Antonín"},
        SampleField{"contacts-2.1.vcf", 1, "Office Phone Number", "+420 2 5550 1111"}, // the only one
        SampleField{"contacts-2.1.vcf", 1, "E-Mail Address", "antonin@example.cz"},    // preferred, not first
        // 3.0: groups, escapes, folds, inline photo.
        SampleField{"contacts-3.0.vcf", 0, "(display name)", "Lindqvist"},
        SampleField{"contacts-3.0.vcf", 0, "First Name", "Åsa"},
        SampleField{"contacts-3.0.vcf", 0, "Office Phone Number", "+46 8 555 010 20"},
        SampleField{"contacts-3.0.vcf", 0, "E-Mail Address", "asa.lindqvist@nordvik.example"},
        SampleField{"contacts-3.0.vcf", 0, "N", "Lindqvist;Åsa;Maria;Dr.;PhD"},
        SampleField{"contacts-3.0.vcf", 0, "ORG", "Nordvik\\, Berg & Co.;Research\\; Development"},
        SampleField{"contacts-3.0.vcf", 0, "item2.X-ABLABEL", "_$!<Home>!$_"},
        SampleField{"contacts-3.0.vcf", 0, "item3.ADR;TYPE=WORK", ";Floor 3;Storgatan 12\\, Entrance B;Stockholm;;111 22;Sweden"},
        SampleField{"contacts-3.0.vcf", 0, "NOTE",
                    "Met at the conference in Göteborg.\nLikes: coffee, cinnamon buns; long walks. A path: "
                    "C:\\data\\notes — and a long line that has to be folded because it goes on."},
        SampleField{"contacts-3.0.vcf", 0, "URL;TYPE=WORK", "https://nordvik.example/people?id=42&lang=sv,en"},
        SampleField{"contacts-3.0.vcf", 0, "CATEGORIES", "Colleagues,Research\\, Lab"},
        SampleField{"contacts-3.0.vcf", 1, "(display name)", "O'Brien"},
        SampleField{"contacts-3.0.vcf", 1, "E-Mail Address", "sean.obrien@example.ie"},
        // 4.0: PREF=, quoted multi-valued TYPE, URIs, a fold inside a character.
        SampleField{"contacts-4.0.vcf", 0, "(display name)", "Li"},
        SampleField{"contacts-4.0.vcf", 0, "Office Phone Number", "+86-10-5555-0100"},
        SampleField{"contacts-4.0.vcf", 0, "E-Mail Address", "wei@example.net"},
        SampleField{"contacts-4.0.vcf", 0, "TEL;VALUE=uri;TYPE=work,voice;PREF=1", "tel:+86-10-5555-0100"},
        SampleField{"contacts-4.0.vcf", 0, "ADR;TYPE=home;LABEL=100 Example Rd\\nBeijing",
                    ";;100 Example Rd;Beijing;;100000;China"},
        SampleField{"contacts-4.0.vcf", 0, "NOTE;LANGUAGE=zh",
                    "你好，世界。这是一个很长的注释，用来测试折叠是否会把一个多字节的字符从中间切开。"}));

TEST(VCardSampleTest, InlinePhotoKeepsItsBase64WithoutTheFoldBlanks)
{
    // The sample's first card holds a folded inline photo.
    const Record record = recordsOf("contacts-3.0.vcf")[0];
    const std::string photo = fieldOf(record, "PHOTO;ENCODING=b;TYPE=JPEG");
    EXPECT_THAT(photo, ::testing::StartsWith("/9j/4AAQ"));
    EXPECT_THAT(photo, ::testing::EndsWith("//2Q=="));
    // No blanks are left in the value, so the blank at the start of each continuation line was
    // dropped while unfolding.
    EXPECT_EQ(photo.find(' '), std::string::npos);
}

// One property inside a card, as written in a file, and the field it gives.
struct PropertyCase {
    const char *label;
    const char *version;
    std::string lines; // between VERSION and END:VCARD, CRLF or LF as the case needs
    const char *field;
    std::string value;
};

std::ostream &operator<<(std::ostream &out, const PropertyCase &c)
{
    return out << c.label;
}

class VCardPropertyTest : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(VCardPropertyTest, EscapesFoldsAndSpellingsReadAsTheyMean)
{
    const PropertyCase &c = GetParam();
    // The card is framed with CRLF and has an FN, while the case's own lines may end in LF alone,
    // as LineFeedsAlone needs.
    const std::string text =
        std::string("BEGIN:VCARD\r\nVERSION:") + c.version + "\r\nFN:Someone\r\n" + c.lines + "END:VCARD\r\n";
    const std::vector<Record> records = ContactFile::parse(text, "case.vcf");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(fieldOf(records[0], c.field), c.value);
}

// The expected keys show the normalising: names and parameter names are upper-cased while
// parameter values keep their case. Repeated TYPE parameters are merged with commas, and 2.1's
// bare types become TYPE=. A field written with X-ADDRESSPELGAR-FIELD comes back under its X-NAME.
INSTANTIATE_TEST_SUITE_P(
    Cases, VCardPropertyTest,
    ::testing::Values(
        PropertyCase{"FoldWithATab", "3.0", "NOTE:abc\r\n\tdef\r\n", "NOTE", "abcdef"},
        PropertyCase{"FoldInsideAnEscape", "3.0", "NOTE:a\\\r\n ,b\r\n", "NOTE", "a,b"},
        PropertyCase{"CapitalNIsANewline", "4.0", "NOTE:x\\Ny\\nz\r\n", "NOTE", "x\ny\nz"},
        PropertyCase{"UnknownEscapeIsTheCharacter", "3.0", "NOTE:say \\\"hi\\\" C:\\\\x\r\n", "NOTE", "say \"hi\" C:\\x"},
        PropertyCase{"EscapedColon", "3.0", "NOTE:a\\:b\r\n", "NOTE", "a:b"},
        PropertyCase{"QuotedParameterWithColonAndSemicolon", "4.0", "X-FOO;X-P=\"a:b;c\":v\r\n",
                     "X-FOO;X-P=\"a:b;c\"", "v"},
        PropertyCase{"GroupKept", "3.0", "item7.TEL:+1 555\r\n", "item7.TEL", "+1 555"},
        PropertyCase{"LineFeedsAlone", "3.0", "NOTE:one\nTITLE:two\n", "TITLE", "two"},
        PropertyCase{"LowerCaseNames", "3.0", "note;type=x:v\r\n", "NOTE;TYPE=x", "v"},
        PropertyCase{"RepeatedTypeMerged", "3.0", "TEL;TYPE=home;TYPE=voice:1\r\n", "TEL;TYPE=home,voice", "1"},
        PropertyCase{"BareTypesOf21", "2.1", "TEL;HOME;FAX:1\r\n", "TEL;TYPE=HOME,FAX", "1"},
        PropertyCase{"SoftLineBreakKeepsTheBlankAfterIt", "2.1",
                     "NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n b=3D=0D=0Ac\r\n", "NOTE", "a b=\nc"},
        PropertyCase{"BareQuotedPrintable", "2.1", "NOTE;QUOTED-PRINTABLE:caf=C3=A9\r\n", "NOTE", "café"},
        PropertyCase{"Windows1252Charset", "2.1", "NOTE;CHARSET=windows-1252:\x80 5\r\n", "NOTE", "€ 5"},
        PropertyCase{"SemicolonEscapedIn21", "2.1", "NOTE:a\\;b;c\r\n", "NOTE", "a;b;c"},
        PropertyCase{"StructuredValueOf21GetsEscapedCommas", "2.1", "ORG:Smith, Jones & Co;Sales\r\n", "ORG",
                     "Smith\\, Jones & Co;Sales"},
        PropertyCase{"EmptyValue", "4.0", "NOTE:\r\n", "NOTE", ""},
        PropertyCase{"BlankLinesInsideACard", "3.0", "\r\nTITLE:t\r\n\r\n", "TITLE", "t"},
        PropertyCase{"PlainFieldComesBackUnderItsName", "4.0",
                     "X-ADDRESSPELGAR-FIELD;X-NAME=\"User ID\":jdoe\r\n", "User ID", "jdoe"}),
    [](const auto &info) { return std::string(info.param.label); });

// Without N, the formatted name fills Last Name and First Name stays empty.
TEST(VCardReaderTest, NoNBringsTheFormattedNameIntoLastName)
{
    const std::vector<Record> records =
        ContactFile::parse("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Acme Supplies\r\nEND:VCARD\r\n", "org.vcf");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].displayName, "Acme Supplies");
    EXPECT_EQ(fieldOf(records[0], "Last Name"), "Acme Supplies");
    EXPECT_EQ(fieldOf(records[0], "First Name"), "");
    EXPECT_EQ(records[0].fields.size(), 3u); // the two name columns and FN
}

// N's first component, "  Doe \t", is trimmed to "Doe". Every line of this card ends in LF alone.
TEST(VCardReaderTest, DisplayNameIsTheLastNameTrimmedAsTheRecordDialogTrimsIt)
{
    const std::vector<Record> records =
        ContactFile::parse("BEGIN:VCARD\nVERSION:3.0\nN:  Doe \t;Jane\nFN:Jane Doe\nEND:VCARD\n", "t.vcf");
    EXPECT_EQ(records[0].displayName, "Doe");
    EXPECT_EQ(fieldOf(records[0], "Last Name"), "Doe");
}

// Folding: no physical line over 75 octets, a blank before every
// continuation, no UTF-8 sequence cut, CRLF everywhere; and the value reads
// back whole.
class VCardFoldingTest : public ::testing::TestWithParam<std::pair<const char *, std::string>> {};

TEST_P(VCardFoldingTest, LongValuesFoldAt75OctetsAndReadBack)
{
    const std::string value = GetParam().second;
    Card card;
    card.properties.push_back({{}, "FN", {}, "x", 0});
    card.properties.push_back({{}, "NOTE", {}, value, 0});
    // Written as 4.0, then split into physical lines below.
    const std::string text = VCardWriter::write({card}, VCardVersion::V40);

    std::size_t start = 0;
    int lines = 0;
    // ASSERT_NE on npos means the last line must also end in CRLF.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a line without CRLF";
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 75u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // invalidUtf8 returns the offset of the first invalid byte, or npos when there is none. A
        // result of 0 would mean the line opens with a continuation byte.
        EXPECT_NE(TextDecoding::invalidUtf8(line), 0u) << "line " << lines << " starts inside a character";
        // The fold blank is removed before checking. A character cut at the end of a line, or a
        // continuation byte right after the blank, then shows up as invalid.
        EXPECT_EQ(TextDecoding::invalidUtf8(line.substr(line[0] == ' ' ? 1 : 0)), std::string::npos)
            << "line " << lines << " cuts a character";
        start = end + 2;
        ++lines;
    }
    EXPECT_GT(lines, 4);
    const std::vector<Card> back = VCardReader::read(text, "out.vcf");
    ASSERT_EQ(back.size(), 1u);
    // The unfolded and unescaped NOTE has to equal the original value byte for byte.
    EXPECT_EQ(back[0].find("NOTE")->value, value);
}

// The values are 300 ASCII octets, 120 two-octet é (240 octets), and "x" plus 90 three-octet 字
// (271 octets, offset by one so the characters straddle the 75-octet line ends). The last is 60
// emoji, each followed by a comma and a newline. Escaped, each repeat is 4 + 2 + 2 = 8 octets, so
// 480 in all.
INSTANTIATE_TEST_SUITE_P(Values, VCardFoldingTest,
                         ::testing::Values(std::pair{"Ascii", std::string(300, 'a')},
                                           std::pair{"TwoOctetLetters", [] {
                                                         std::string s;
                                                         for (int i = 0; i < 120; ++i)
                                                             s += "é";
                                                         return s;
                                                     }()},
                                           std::pair{"ThreeOctetsAfterOneAscii", [] {
                                                         std::string s = "x";
                                                         for (int i = 0; i < 90; ++i)
                                                             s += "字";
                                                         return s;
                                                     }()},
                                           std::pair{"FourOctetEmojiWithEscapes", [] {
                                                         std::string s;
                                                         for (int i = 0; i < 60; ++i)
                                                             s += "😀,\n";
                                                         return s;
                                                     }()}),
                         [](const auto &info) { return std::string(info.param.first); });

// FN's comma, semicolon, backslash and newline are all escaped. The URL is written as it stands.
// ORG's existing "\," and its component semicolon are kept as given. A parameter value with a
// colon is quoted.
TEST(VCardWriterTest, EveryTextValueIsEscapedAndUrisAndDataAreNot)
{
    Card card;
    card.properties.push_back({{}, "FN", {}, "Doe, Jane; \\ the first\nof her name", 0});
    card.properties.push_back({{}, "URL", {}, "https://x.example/a,b;c", 0});
    card.properties.push_back({{}, "ORG", {}, "Acme\\, Inc.;Sales", 0});
    card.properties.push_back({{}, "X-NOTE", {{"X-P", {"a:b"}}}, "v", 0});
    const std::string text = VCardWriter::write({card}, VCardVersion::V30);
    EXPECT_THAT(text, HasSubstr("\r\nFN:Doe\\, Jane\\; \\\\ the first\\nof her name\r\n"));
    EXPECT_THAT(text, HasSubstr("\r\nURL:https://x.example/a,b;c\r\n"));
    EXPECT_THAT(text, HasSubstr("\r\nORG:Acme\\, Inc.;Sales\r\n"));
    EXPECT_THAT(text, HasSubstr("\r\nX-NOTE;X-P=\"a:b\":v\r\n"));
    EXPECT_THAT(text, ::testing::StartsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
}

// Import then export gives the same cards, property for property, in
// either version the writer speaks.
struct RoundTrip {
    const char *file;
    VCardVersion version;
};

std::ostream &operator<<(std::ostream &out, const RoundTrip &c)
{
    return out << c.file << (c.version == VCardVersion::V40 ? " as 4.0" : " as 3.0");
}

class VCardRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// The original cards come straight from VCardReader. The exported ones go through
// ContactFile::parse, CardMapping::toCard and VCardWriter, and are read back. Each card read back
// is compared with what contactstest::expectedAfterExport derives from the original card, the
// read-back card and the version.
TEST_P(VCardRoundTripTest, ImportThenExportGivesTheSameCards)
{
    const RoundTrip &c = GetParam();
    const std::string text = *TextDecoding::fileText(sample(c.file));
    const std::vector<Card> original = VCardReader::read(text, c.file);
    std::vector<Card> written;
    for (const Record &record : ContactFile::parse(sample(c.file), c.file))
        written.push_back(CardMapping::toCard(record, c.version));
    const std::string exported = VCardWriter::write(written, c.version);
    const std::vector<Card> back = VCardReader::read(exported, "exported.vcf");
    // Equal counts are asserted first so that back[i] exists for every i.
    ASSERT_EQ(back.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        SCOPED_TRACE("card " + std::to_string(i));
        EXPECT_EQ(contactstest::keys(back[i]), contactstest::expectedAfterExport(original[i], back[i], c.version));
    }
}

// Every sample, 2.1 included, is exported in both 4.0 and 3.0, since VCardWriter is called with
// only these two versions here.
INSTANTIATE_TEST_SUITE_P(Samples, VCardRoundTripTest,
                         ::testing::Values(RoundTrip{"contacts-2.1.vcf", VCardVersion::V40},
                                           RoundTrip{"contacts-2.1.vcf", VCardVersion::V30},
                                           RoundTrip{"contacts-3.0.vcf", VCardVersion::V40},
                                           RoundTrip{"contacts-3.0.vcf", VCardVersion::V30},
                                           RoundTrip{"contacts-4.0.vcf", VCardVersion::V40},
                                           RoundTrip{"contacts-4.0.vcf", VCardVersion::V30}));

TEST(VCardMappingTest, ExportTakesTheRecordColumnsAsTheWindowLeftThem)
{
    Record record = ContactFile::parse(sample("contacts-3.0.vcf"), "s.vcf")[0];
    // The record's columns are changed as an edit would change them, and the export must use the
    // new values.
    for (Field &field : record.fields) {
        if (field.name == "Last Name")
            field.value = "Lindqvist-Berg";
        if (field.name == "Office Phone Number")
            field.value = "+46 8 555 999 99";
    }
    const Card card = CardMapping::toCard(record, VCardVersion::V40);
    // Only N's family component follows the edited Last Name, and the given, middle, prefix and
    // suffix components are kept.
    EXPECT_EQ(card.find("N")->value, "Lindqvist-Berg;Åsa;Maria;Dr.;PhD");
    int workPhones = 0;
    for (const Property &p : card.properties)
        if (p.name == "TEL" && p.hasType("WORK")) {
            EXPECT_EQ(p.value, "+46 8 555 999 99");
            ++workPhones;
        }
    // Exactly one work TEL carries the new number, so the old work number is not written beside
    // it.
    EXPECT_EQ(workPhones, 1);
}

TEST(VCardMappingTest, AnEntryMadeInTheWindowExportsItsColumns)
{
    // The aggregate holds the display name, the fields and a 0. The empty Test Field is expected
    // to be dropped from the export.
    Record record{"Doe",
                  {{"Last Name", "Doe"},
                   {"First Name", "Jane"},
                   {"Office Phone Number", "555-0100"},
                   {"User ID", "jdoe"},
                   {"E-Mail Address", "jane@example.org"},
                   {"Test Field", ""}},
                  0};
    const std::string text = VCardWriter::write({CardMapping::toCard(record, VCardVersion::V30)}, VCardVersion::V30);
    // FN is built from the first and last names as "Jane Doe". The non-standard User ID is written
    // as X-ADDRESSPELGAR-FIELD with an unquoted X-NAME, because its value has no colon or
    // semicolon. The phone becomes TEL;TYPE=work and the e-mail address becomes EMAIL.
    EXPECT_EQ(text, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
                    "X-ADDRESSPELGAR-FIELD;X-NAME=User ID:jdoe\r\nTEL;TYPE=work:555-0100\r\n"
                    "EMAIL:jane@example.org\r\nEND:VCARD\r\n");
    // And it comes back as the same fields (the empty one excepted).
    const Record back = ContactFile::parse(text, "back.vcf")[0];
    // The display name comes back from N's family component.
    EXPECT_EQ(back.displayName, "Doe");
    EXPECT_EQ(fieldOf(back, "User ID"), "jdoe");
    EXPECT_EQ(fieldOf(back, "Office Phone Number"), "555-0100");
    EXPECT_EQ(fieldOf(back, "E-Mail Address"), "jane@example.org");
}

} // namespace
