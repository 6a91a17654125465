// What import takes and what it refuses: the files people have, read; the
// ones nobody means, refused with their cause named; one limit for every
// way in and out.
#include "ContactsTestSupport.h"

#include "contacts/CardMapping.h"
#include "contacts/ContactFile.h"
#include "contacts/CsvMapping.h"
#include "contacts/FormatError.h"
#include "contacts/Limits.h"
#include "contacts/VCardWriter.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using namespace contacts;
using ::testing::HasSubstr;

// Wraps the given lines in BEGIN, VERSION:3.0 and END, ending each part with end, which defaults
// to CRLF. An empty lines argument is skipped, so card("") gives a card with no properties. Line
// breaks inside lines stay as written: only its last line gets end.
std::string card(const std::string &lines, const char *end = "\r\n")
{
    std::string text;
    // lines counts as one element here, so "FN:Jane\r\nNOTE:x" keeps its inner CRLF and gets a
    // single terminator after NOTE:x.
    for (const std::string line : {std::string("BEGIN:VCARD"), std::string("VERSION:3.0"), lines, std::string("END:VCARD")}) {
        if (line.empty())
            continue;
        text += line + end;
    }
    return text;
}

// One file that import must accept. name goes to parse as the file's name and starts each skip
// message. displayNames are the expected records' display names, in order. skipped is the exact
// list of skip messages.
struct Accepted {
    const char *label;
    std::string name;
    std::string bytes;
    std::vector<std::string> displayNames;
    std::vector<std::string> skipped;
};

// Lets gtest print a case by its label rather than its bytes, which run to 2 MiB in the photo
// case.
std::ostream &operator<<(std::ostream &out, const Accepted &c)
{
    return out << c.label;
}

std::vector<Accepted> acceptedInputs()
{
    // Two LF cards; the first has an escaped \n inside NOTE, which must not be taken for a line
    // end in any of the variants built below.
    const std::string twoCards = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nNOTE:one\\ntwo\nEND:VCARD\n"
                                 "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nEND:VCARD\n";
    // crOnly turns every LF into a lone CR. crCrLf turns every LF into CR CR LF, which is what
    // CRLF text looks like after a second LF-to-CRLF conversion.
    std::string crOnly = twoCards, crCrLf = twoCards;
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    // crCrLf was copied from twoCards above, so it must be emptied before the loop rebuilds it.
    crCrLf.clear();
    for (char c : twoCards)
        crCrLf += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    // In SpreadsheetEmptyRows the rows are ",,", "Doe,Jane,", ",,", "" and ",,". Only the three
    // comma rows are counted as empty rows, and the bare blank line is not counted. The address
    // and note cases show that a card with no FN or N takes its display name from the address
    // parts joined by ", " with the empty ones dropped, or from the first line of the unescaped
    // note.
    return {
        {"SpreadsheetEmptyRows", "sheet.csv", "Last Name,First Name,E-mail Address\r\n,,\r\nDoe,Jane,\r\n,,\r\n\r\n,,\r\n",
         {"Doe"}, {"sheet.csv: 3 empty rows skipped"}},
        {"OneEmptyRow", "sheet.csv", "Last Name,First Name\r\nDoe,Jane\r\n,\r\n", {"Doe"}, {"sheet.csv: 1 empty row skipped"}},
        {"CardWithOnlyAnAddress", "adr.vcf", card("ADR;TYPE=home:;;Hauptstr. 1;Berlin;;10115;Germany"),
         {"Hauptstr. 1, Berlin, 10115, Germany"}, {}},
        {"CardWithOnlyANote", "note.vcf", card("NOTE:Plumber\\, call on Monday\\nsecond line"),
         {"Plumber, call on Monday"}, {}},
        {"PhotoOfTwoMegabytes", "photo.vcf", card("FN:Jane\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + std::string(2 << 20, 'A')),
         {"Jane"}, {}},
        {"CarriageReturnLineEnds", "cr.vcf", crOnly, {"Ann", "Bob"}, {}},
        {"LineEndsConvertedTwice", "crcrlf.vcf", crCrLf, {"Ann", "Bob"}, {}},
        {"CsvWithCarriageReturnRows", "cr.csv", "Last Name,First Name\rDoe,Jane\rRoe,Rick\r", {"Doe", "Roe"}, {}},
    };
}

class AcceptedInputTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedInputTest, IsReadAndWhatWasSkippedIsSaid)
{
    const Accepted &c = GetParam();
    std::vector<std::string> skipped;
    std::vector<Record> records;
    // Refusal shows up as a thrown FormatError, so this fails on refusal. Skip messages are
    // collected through the fourth argument.
    ASSERT_NO_THROW(records = ContactFile::parse(c.bytes, c.name, nullptr, &skipped));
    std::vector<std::string> names;
    for (const Record &record : records)
        names.push_back(record.displayName);
    EXPECT_EQ(names, c.displayNames);
    EXPECT_EQ(skipped, c.skipped);
}

// Instance names come from the labels, so each label must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Cases, AcceptedInputTest, ::testing::ValuesIn(acceptedInputs()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(AcceptedInputTest, LineEndsOfEveryKindGiveTheSameCards)
{
    // The NOTE is folded: its continuation line starts with two spaces. Unfolding removes the line
    // end and one space, which gives "folded on" with a single space.
    const std::string lf = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nNOTE:folded\n  on\nEND:VCARD\n";
    std::vector<std::vector<Field>> fields;
    for (const char *end : {"\n", "\r\n", "\r", "\r\r\n"}) {
        std::string text;
        for (char c : lf)
            text += c == '\n' ? std::string(end) : std::string(1, c);
        const std::vector<Record> records = ContactFile::parse(text, "ends.vcf");
        ASSERT_EQ(records.size(), 1u);
        fields.push_back(records[0].fields);
    }
    // Each ending's fields must equal those from plain LF. Index i is 0 for LF, 1 for CRLF, 2 for
    // CR and 3 for CR CR LF.
    for (std::size_t i = 1; i < fields.size(); ++i)
        EXPECT_EQ(fields[i], fields[0]) << i;
    EXPECT_THAT(fields[0], ::testing::Contains(Field{"NOTE", "folded on"}));
}

// Widens each byte to two with no byte order mark. For "A", little gives 'A' then NUL, and big
// gives NUL then 'A'.
std::string utf16(const std::string &ascii, bool little)
{
    std::string out;
    for (char c : ascii) {
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

TEST(RefusedInputTest, TheCauseIsNamed)
{
    const std::string good = card("FN:Jane");
    const std::vector<contactstest::BadInput> cases = {
        {"Empty", "empty.vcf", "", 0, "the file is empty"},
        {"BlankLinesOnly", "blank.csv", "\r\n  \r\n", 0, "the file holds only blank lines"},
        {"Utf16LittleEndianWithoutMark", "people.csv", utf16("Last Name,First Name\r\nDoe,Jane\r\n", true), 0,
         "the file is UTF-16LE text without a byte order mark"},
        {"Utf16BigEndianWithoutMark", "people.vcf", utf16(good, false), 0,
         "the file is UTF-16BE text without a byte order mark"},
        {"NulInACard", "nul.vcf", card("FN:Jane\r\nNOTE:a" + std::string(1, '\0') + "b"), 4,
         "a NUL byte: the file is not text"},
        {"JoinedWithCat", "joined.vcf", "\xEF\xBB\xBF" + good + "\xEF\xBB\xBF" + good, 5,
         "a byte order mark inside the file, where another file began: files joined into one"},
        {"WindowsCodePageHeader", "outlook.csv", "Pr\xE9nom,Nom,E-mail Address\r\nJos\xE9,Garc\xEDa,j@example.org\r\n", 1,
         "the file is not UTF-8: its CSV header reads as Windows-1252 (\"Pr\xC3\xA9nom,Nom,E-mail Address\")"},
        {"HeaderOnly", "empty.csv", "\r\nLast Name,First Name\r\n", 2,
         "a CSV header and no rows under it: no contact to import"},
        {"EmptyRowsOnly", "empty.csv", "Last Name,First Name\r\n,\r\n,\r\n", 1,
         "only empty rows under the CSV header: no contact to import"},
        {"CellOverTheLimit", "big.csv",
         "Last Name,Notes\r\nDoe,x\r\nRoe," + std::string(Limits::MaxValueOctets + 1, 'n') + "\r\n", 3,
         "a cell of more than 16 MiB"},
        {"PropertyOverTheLimit", "big.vcf",
         card("FN:Jane\r\nNOTE:" + std::string(Limits::MaxValueOctets + 1, 'n')), 4, "a property of more than 16 MiB"},
    };
    // A plain loop rather than a parameterised suite; SCOPED_TRACE puts the label on every
    // failure.
    for (const contactstest::BadInput &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const std::vector<Record> records = ContactFile::parse(c.bytes, c.name);
            // Reaching this line means parse accepted a file it should refuse. Any exception other
            // than FormatError leaves the test and fails it.
            ADD_FAILURE() << "read " << records.size() << " records";
        } catch (const FormatError &error) {
            EXPECT_EQ(error.line(), c.line) << error.what();
            EXPECT_THAT(error.message(), HasSubstr(c.message));
            // Each refusal must give its specific cause, not the general message for unrecognised
            // files.
            EXPECT_THAT(error.message(), ::testing::Not(HasSubstr("not a vCard or CSV file")));
        }
    }
}

// A value as large as import takes, through the export in each format and
// back: what the program writes, it reads.
TEST(LimitTest, TheLargestValueImportTakesComesBackFromEitherExport)
{
    // Escapes grow the written line: every character of it needs one.
    const std::string note(Limits::MaxValueOctets / 2, ',');
    // Together the two halves come to exactly MaxValueOctets, the largest value accepted.
    // CellOverTheLimit shows that one octet more is refused.
    const std::string notes = note + std::string(Limits::MaxValueOctets - note.size(), ';');
    // The cell is quoted so that its commas stay inside one cell.
    const std::string csv = "Last Name,Notes\r\nDoe,\"" + notes + "\"\r\n";
    const std::vector<Record> read = ContactFile::parse(csv, "big.csv");
    ASSERT_EQ(read.size(), 1u);
    ASSERT_THAT(read[0].fields, ::testing::Contains(Field{"Notes", notes}));

    // The CSV export of the record must read back to the same fields.
    const std::string asCsv = CsvMapping::toTable(read).write();
    EXPECT_EQ(ContactFile::parse(asCsv, "again.csv")[0].fields, read[0].fields);

    // With escapes the written line runs to about twice MaxValueOctets, so this passes only when
    // the limit is applied to the value after unescaping.
    for (const VCardVersion version : {VCardVersion::V40, VCardVersion::V30}) {
        const std::string asVCard = VCardWriter::write({CardMapping::toCard(read[0], version)}, version);
        const std::vector<Record> back = ContactFile::parse(asVCard, "again.vcf");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_THAT(back[0].fields, ::testing::Contains(Field{"Notes", notes}));
    }
}

} // namespace
