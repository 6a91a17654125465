// Reading and writing CSV (RFC 4180), in the encodings the common exports
// use, and the columns of Google's, Outlook's and Thunderbird's exports.
#include "ContactsTestSupport.h"

#include "contacts/ContactFile.h"
#include "contacts/CsvMapping.h"
#include "contacts/CsvTable.h"
#include "contacts/FormatError.h"
#include "contacts/TextDecoding.h"

#include <gmock/gmock.h>

namespace {

using namespace contacts;
using contactstest::sample;

using Rows = std::vector<std::vector<std::string>>;

struct CsvCase {
    const char *label;
    std::string bytes;
    std::vector<std::string> header;
    Rows rows;
};

std::ostream &operator<<(std::ostream &out, const CsvCase &c)
{
    return out << c.label;
}

std::string utf16le(const std::string &ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string utf16be(const std::string &ascii)
{
    std::string out = "\xFE\xFF";
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

class CsvReadTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReadTest, FieldsAndRowsReadAsRfc4180HasThem)
{
    const CsvCase &c = GetParam();
    const CsvTable table = CsvTable::read(*TextDecoding::fileText(c.bytes), "t.csv");
    EXPECT_EQ(table.header, c.header);
    EXPECT_EQ(table.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReadTest,
    ::testing::Values(
        CsvCase{"CommaQuoteAndLineBreakInsideQuotes",
                "Last Name,Notes\r\nDoe,\"a, \"\"b\"\"\r\nc\"\r\n",
                {"Last Name", "Notes"},
                {{"Doe", "a, \"b\"\r\nc"}}},
        CsvCase{"LineFeedsAloneAndNoFinalLineEnd", "Last Name,First Name\nDoe,Jane\nRoe,Rick", {"Last Name", "First Name"},
                {{"Doe", "Jane"}, {"Roe", "Rick"}}},
        CsvCase{"ShortRowsFilledAndBlankLinesPassedOver", "Last Name,First Name,Email\r\n\r\nDoe\r\n,,\r\n",
                {"Last Name", "First Name", "Email"},
                {{"Doe", "", ""}, {"", "", ""}}},
        CsvCase{"ByteOrderMarkOfUtf8", "\xEF\xBB\xBFLast Name\r\nM\xC3\xBCller\r\n", {"Last Name"}, {{"Müller"}}},
        CsvCase{"Utf16LittleEndian", utf16le("Last Name,First Name\r\n\"Doe, Jr.\",Jane\r\n"),
                {"Last Name", "First Name"},
                {{"Doe, Jr.", "Jane"}}},
        CsvCase{"Utf16BigEndian", utf16be("Last Name\r\nDoe\r\n"), {"Last Name"}, {{"Doe"}}},
        CsvCase{"QuoteInsideAnUnquotedFieldIsAQuote", "Last Name,Height\r\nDoe,5'10\"\r\n", {"Last Name", "Height"},
                {{"Doe", "5'10\""}}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(CsvWriteTest, WrittenTableReadsBackTheSame)
{
    CsvTable table;
    table.header = {"Last Name", "Notes, more", "Quote \"q\""};
    table.rows = {{"Doe", "line 1\nline 2", ""}, {"Roe", "", "\"quoted\""}};
    const std::string text = table.write();
    EXPECT_EQ(text, "Last Name,\"Notes, more\",\"Quote \"\"q\"\"\"\r\nDoe,\"line 1\nline 2\",\r\nRoe,,\"\"\"quoted\"\"\"\r\n");
    const CsvTable back = CsvTable::read(text, "back.csv");
    EXPECT_EQ(back.header, table.header);
    EXPECT_EQ(back.rows, table.rows);
}

// The record columns each common export fills.
struct CsvSample {
    const char *file;
    std::size_t row;
    const char *displayName;
    const char *last;
    const char *first;
    const char *phone;
    const char *email;
};

std::ostream &operator<<(std::ostream &out, const CsvSample &c)
{
    return out << c.file << " row " << c.row;
}

class CsvSampleTest : public ::testing::TestWithParam<CsvSample> {};

TEST_P(CsvSampleTest, CommonExportsFillTheRecordColumns)
{
    const CsvSample &c = GetParam();
    const std::vector<Record> records = ContactFile::parse(sample(c.file), c.file);
    ASSERT_LT(c.row, records.size());
    const Record &r = records[c.row];
    EXPECT_EQ(r.displayName, c.displayName);
    const auto value = [&](const char *name) { return r.field(name) ? *r.field(name) : std::string("<none>"); };
    EXPECT_EQ(value("Last Name"), c.last);
    EXPECT_EQ(value("First Name"), c.first);
    EXPECT_EQ(value("Office Phone Number"), c.phone);
    EXPECT_EQ(value("E-Mail Address"), c.email);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, CsvSampleTest,
    ::testing::Values(
        // Google: numbered typed columns, "*" for the primary, " ::: " between values.
        CsvSample{"google.csv", 0, "Hopper", "Hopper", "Grace", "+1 555 0102", "grace@home.example"},
        CsvSample{"google.csv", 1, "Lovelace", "Lovelace", "Ada", "+44 20 5550 0199", "ada@engine.example"},
        // Outlook: the business phone before the others.
        CsvSample{"outlook.csv", 0, "Curie", "Curie", "Marie", "+33 1 5555 0001", "marie@radium.example"},
        CsvSample{"outlook.csv", 1, "Curie", "Curie", "Pierre", "+33 1 5555 0003", "<none>"},
        // Thunderbird, UTF-16: a row with only a display name.
        CsvSample{"thunderbird-utf16.csv", 0, "Kierkegaard", "Kierkegaard", "Søren", "+45 3555 0100", "soren@example.dk"},
        CsvSample{"thunderbird-utf16.csv", 1, "Ørsted Labs", "", "", "+45 3555 0200", "lab@orsted.example"}));

TEST(CsvSampleTest, EveryCellIsKeptUnderItsHeader)
{
    const Record r = ContactFile::parse(sample("google.csv"), "google.csv")[0];
    EXPECT_EQ(*r.field("Notes"), "Rear admiral, computer scientist.\nSaid: \"It's easier to ask forgiveness.\"");
    EXPECT_EQ(*r.field("Phone 2 - Value"), "+1 555 0102 ::: +1 555 0103");
    EXPECT_EQ(*r.field("Organization 1 - Name"), "US Navy");
    EXPECT_EQ(r.field("Additional Name") ? *r.field("Additional Name") : "", "Brewster");
}

class CsvRoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CsvRoundTripTest, ExportThenImportGivesTheSameEntries)
{
    const std::vector<Record> records = ContactFile::parse(sample(GetParam()), GetParam());
    const std::string exported = CsvMapping::toTable(records).write();
    const std::vector<Record> back = ContactFile::parse(exported, "exported.csv");
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(back[i].displayName, records[i].displayName);
        EXPECT_EQ(back[i].fields, records[i].fields);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, CsvRoundTripTest, ::testing::ValuesIn(contactstest::CsvSamples));

TEST(CsvMappingTest, AFieldNameUsedTwiceByAnEntryGetsASecondColumn)
{
    const std::vector<Record> records = {
        {"Doe", {{"Last Name", "Doe"}, {"TEL;TYPE=HOME", "1"}, {"TEL;TYPE=HOME", "2"}}, 0},
        {"Roe", {{"Last Name", "Roe"}, {"NOTE", "n"}, {"TEL;TYPE=HOME", "3"}}, 0}};
    const CsvTable table = CsvMapping::toTable(records);
    EXPECT_EQ(table.header, (std::vector<std::string>{"Last Name", "vCard Telephone (HOME)", "vCard Telephone (HOME)", "vCard Note"}));
    EXPECT_EQ(table.rows, (Rows{{"Doe", "1", "2", ""}, {"Roe", "3", "", "n"}}));
}

} // namespace
