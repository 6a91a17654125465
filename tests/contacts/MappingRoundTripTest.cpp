// What a card or a CSV row becomes, and what it is written back as: the
// ways people take (vCard to CSV and back, an edit in the window, files of
// other programs) keep every field where it was. Every vCard written is
// read by python3-vobject, a parser we did not write.
#include "ContactsTestSupport.h"

#include "contacts/CardMapping.h"
#include "contacts/ContactFile.h"
#include "contacts/CsvMapping.h"
#include "contacts/VCardWriter.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

namespace {

using namespace contacts;
using ::testing::HasSubstr;
using ::testing::Not;

// Loops over versions run 3.0 first, then 4.0.
constexpr VCardVersion Versions[] = {VCardVersion::V30, VCardVersion::V40};

// Used only for SCOPED_TRACE labels; any version other than V30 prints as "4.0".
const char *nameOf(VCardVersion version)
{
    return version == VCardVersion::V30 ? "3.0" : "4.0";
}

// Unlike the card helper in the input-limits test, the caller gives the VERSION value, and every
// line in lines must end in its own CRLF.
std::string card(const std::string &version, const std::string &lines)
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

// Returns the first field with exactly this name. A missing field gives a marker naming it, so a
// failed comparison shows which field is missing instead of an empty string.
std::string fieldOf(const Record &record, const std::string &name)
{
    for (const Field &field : record.fields)
        if (field.name == name)
            return field.value;
    return "<no field " + name + ">";
}

// The fields of a record whose name begins so, sorted.
std::vector<Field> fieldsNamed(const Record &record, const std::string &prefix)
{
    std::vector<Field> out;
    for (const Field &field : record.fields)
        if (field.name.starts_with(prefix))
            out.push_back(field);
    std::sort(out.begin(), out.end(), [](const Field &a, const Field &b) {
        return std::tie(a.name, a.value) < std::tie(b.name, b.value);
    });
    return out;
}

// Maps every record to a Card for the version, then writes them all as one vCard text.
std::string vcardOf(const std::vector<Record> &records, VCardVersion version)
{
    std::vector<Card> cards;
    for (const Record &record : records)
        cards.push_back(CardMapping::toCard(record, version));
    return VCardWriter::write(cards, version);
}

// One CSV round trip: table, text, then parse under a .csv name.
std::vector<Record> throughCsv(const std::vector<Record> &records)
{
    return ContactFile::parse(CsvMapping::toTable(records).write(), "book.csv");
}

// Runs python3-vobject on the text, with a script of our own when given
// (the file's path is sys.argv[1]), else check_vcard.py; its output. A
// refusal is a test failure.
std::string vobject(const std::string &vcard, const std::string &script = {})
{
    // The folder holds the card file, and any script, until the command has run and the function
    // returns.
    const contactstest::TemporaryFolder folder;
    const std::string file = folder.write("cards.vcf", vcard);
    // The interpreter and default check script come from the build as macros.
    std::string command = std::string(CONTACTS_PYTHON) + " ";
    if (script.empty())
        command += CONTACTS_CHECK_SCRIPT;
    else
        command += folder.write("check.py", script);
    // The path is single-quoted for the shell. stderr is merged into the output, so a traceback
    // shows up in the failure message.
    command += " '" + file + "' 2>&1";
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads until fread returns 0. If popen failed, the loop is skipped and out stays empty.
    for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // A failed popen gives -1, so the expectation below fails. Otherwise pclose returns the
    // script's wait status, which is non-zero when it exits with an error.
    const int status = pipe ? pclose(pipe) : -1;
    // EXPECT rather than ASSERT, so the output is still returned and the caller's checks go on.
    EXPECT_EQ(status, 0) << "vobject refused:\n" << vcard << "\n" << out;
    return out;
}

// A CSV round trip must not move a record column to another property,
// whatever order the book's columns come in.
TEST(MappingRoundTripTest, ThroughCsvEachRecordColumnKeepsToItsProperty)
{
    // The three cards list their telephones in different type orders, and the last has two
    // e-mails, one PREF. A mapping that filled columns by position would swap them.
    const std::string book =
        card("3.0", "N:Roe;Ann;;;\r\nTEL;TYPE=CELL:+1 555 0001\r\nTEL;TYPE=HOME:+1 555 0002\r\n") +
        card("3.0", "N:Doe;Jane;;;\r\nTEL;TYPE=HOME:+1 555 0003\r\nTEL;TYPE=CELL:+1 555 0004\r\n") +
        card("3.0", "N:Poe;Ed;;;\r\nTEL;TYPE=CELL:+1 555 0005\r\nTEL;TYPE=WORK:+1 555 0006\r\n"
                    "EMAIL:ed@example.org\r\nEMAIL;TYPE=PREF:poe@example.org\r\n");
    const std::vector<Record> original = ContactFile::parse(book, "book.vcf");
    for (VCardVersion version : Versions) {
        SCOPED_TRACE(nameOf(version));
        // Record to CSV and back, then to vCard, so the CSV round trip is checked through what it
        // exports.
        const std::string exported = vcardOf(throughCsv(original), version);
        vobject(exported);
        const std::vector<Record> back = ContactFile::parse(exported, "back.vcf");
        ASSERT_EQ(back.size(), original.size());
        for (std::size_t i = 0; i < original.size(); ++i) {
            SCOPED_TRACE(original[i].displayName);
            // The TEL and EMAIL fields are compared as sorted sets, so the properties may come
            // back in any order but none may move or change.
            EXPECT_EQ(fieldsNamed(back[i], "TEL"), fieldsNamed(original[i], "TEL"));
            EXPECT_EQ(fieldsNamed(back[i], "EMAIL"), fieldsNamed(original[i], "EMAIL"));
            // The phone and e-mail columns must show the same choice after the round trip.
            for (const char *column : {PhoneField, EMailField})
                EXPECT_EQ(fieldOf(back[i], column), fieldOf(original[i], column));
        }
    }
}

// Line breaks of every kind read as one, and leave as \n that any reader
// takes; a second round trip changes nothing.
struct LineBreakCase {
    const char *label;
    std::string name;
    std::string bytes;
    const char *field;
};

std::ostream &operator<<(std::ostream &out, const LineBreakCase &c)
{
    return out << c.label;
}

class LineBreakTest : public ::testing::TestWithParam<LineBreakCase> {};

// Each input must read as "one\ntwo", whatever break it was written with.
TEST_P(LineBreakTest, TextKeepsOneKindOfLineBreak)
{
    const LineBreakCase &c = GetParam();
    const std::vector<Record> records = ContactFile::parse(c.bytes, c.name);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(fieldOf(records[0], c.field), "one\ntwo");
    for (VCardVersion version : Versions) {
        SCOPED_TRACE(nameOf(version));
        const std::string exported = vcardOf(records, version);
        // A CR must not survive next to the line end. The value must be written with the escaped
        // \n, followed by the CRLF that ends the line.
        EXPECT_THAT(exported, Not(HasSubstr("\r\r"))) << exported;
        EXPECT_THAT(exported, HasSubstr("one\\ntwo\r\n"));
        vobject(exported);
        EXPECT_EQ(fieldOf(ContactFile::parse(exported, "back.vcf")[0], c.field), "one\ntwo");
    }
    // Two CSV round trips, so a CSV cell's break must also stay a single \n.
    EXPECT_EQ(fieldOf(throughCsv(throughCsv(records))[0], c.field), "one\ntwo");
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineBreakTest,
    ::testing::Values(
        LineBreakCase{"CsvCrLf", "mail.csv", "Last Name,Notes\r\nDoe,\"one\r\ntwo\"\r\n", "Notes"},
        LineBreakCase{"CsvCr", "mail.csv", "Last Name,Notes\r\nDoe,\"one\rtwo\"\r\n", "Notes"},
        LineBreakCase{"CsvLf", "mail.csv", "Last Name,Notes\nDoe,\"one\ntwo\"\n", "Notes"},
        LineBreakCase{"QuotedPrintableCrLf", "old.vcf",
                      card("2.1", "N:Doe\r\nNOTE;ENCODING=QUOTED-PRINTABLE:one=0D=0Atwo\r\n"), "NOTE"},
        LineBreakCase{"Escaped", "note.vcf", card("3.0", "N:Doe\r\nNOTE:one\\ntwo\r\n"), "NOTE"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(LineBreakTest, AFieldWithCrLfFromTheWindowIsWrittenAsOneNewline)
{
    // A record built directly, with a CRLF and a lone CR in one value. Both must be written as
    // escaped \n.
    const Record record{"Doe", {{"Last Name", "Doe"}, {"NOTE", "one\r\ntwo\rthree"}}, 0};
    const std::string exported = vcardOf({record}, VCardVersion::V40);
    EXPECT_THAT(exported, HasSubstr("NOTE:one\\ntwo\\nthree\r\n"));
    // The default check script prints the card in a JSON-like form; "note" is its key for NOTE.
    EXPECT_THAT(vobject(exported), HasSubstr("\"note\": \"one\\ntwo\\nthree\""));
}

// Only names of vCard properties are written as properties; other fields,
// however they are spelt, travel as the program's extension property.
struct PropertyNameCase {
    const char *fieldName;
    bool isProperty;
};

std::ostream &operator<<(std::ostream &out, const PropertyNameCase &c)
{
    return out << c.fieldName;
}

class PropertyNameTest : public ::testing::TestWithParam<PropertyNameCase> {};

// has_value() means the field is written as a vCard property of that name; an empty result means
// it travels as the extension property.
TEST_P(PropertyNameTest, OnlyVCardPropertyHeadsAreProperties)
{
    EXPECT_EQ(CardMapping::propertyOf({GetParam().fieldName, "v"}).has_value(), GetParam().isProperty);
}

// BEGIN, END and VERSION are never properties. Case matters: "TITLE" is a property but "Title" is
// not. Group prefixes such as item1. and parameters after ';' are allowed in a property name.
INSTANTIATE_TEST_SUITE_P(Names, PropertyNameTest,
                         ::testing::Values(PropertyNameCase{"END", false}, PropertyNameCase{"BEGIN", false},
                                           PropertyNameCase{"VERSION", false}, PropertyNameCase{"FIRST_NAME", false},
                                           PropertyNameCase{"ID", false}, PropertyNameCase{"Title", false},
                                           PropertyNameCase{"User ID", false}, PropertyNameCase{"TITLE", true},
                                           PropertyNameCase{"X-FOO", true},
                                           PropertyNameCase{"item1.EMAIL;TYPE=work", true},
                                           PropertyNameCase{"TEL;TYPE=home,voice;PREF=1", true}));

TEST(PropertyNameTest, DatabaseColumnsTravelAsFieldsAndComeBack)
{
    // Database-like columns. END, VERSION and BEGIN hold values that would break the card
    // structure if they were written as properties.
    const std::string csv = "ID,FIRST_NAME,Email,END,VERSION,BEGIN\r\n7,Jane,jane@example.org,2025-12-31,3,x\r\n";
    const std::vector<Record> records = ContactFile::parse(csv, "db.csv");
    for (VCardVersion version : Versions) {
        SCOPED_TRACE(nameOf(version));
        const std::string exported = vcardOf(records, version);
        // A line starting END:2025 would close the card early.
        EXPECT_THAT(exported, Not(HasSubstr("\r\nEND:2025")));
        EXPECT_THAT(exported, Not(HasSubstr("\r\nFIRST_NAME")));
        // The Email column must reach vobject as a real email property.
        EXPECT_THAT(vobject(exported), HasSubstr("\"email\": [\n   \"jane@example.org\"\n  ]"));
        const Record back = ContactFile::parse(exported, "back.vcf")[0];
        // Each non-property column must come back under its own name with its own value.
        for (const char *name : {"ID", "FIRST_NAME", "END", "VERSION", "BEGIN"})
            EXPECT_EQ(fieldOf(back, name), fieldOf(records[0], name)) << name;
    }
}

// Field names that differ only in case stay apart through CSV; a list
// value's semicolon is escaped in the vCard.
TEST(CaseTest, NamesDifferingInCaseKeepTheirOwnColumns)
{
    // Record B uses the upper-case spelling of each of A's names, so a CSV export that folded case
    // would merge their columns.
    const std::vector<Record> records = {
        {"A", {{"Last Name", "A"}, {"First Name", ""}, {"Title", "Dr."}, {"Nickname", "Al"}, {"Categories", "Friends;Family"}}, 0},
        {"B", {{"Last Name", "B"}, {"First Name", ""}, {"TITLE", "Engineer"}, {"NICKNAME", "Bee"}, {"CATEGORIES", "Work,Golf"}}, 0}};
    const std::vector<Record> back = throughCsv(records);
    ASSERT_EQ(back.size(), 2u);
    // The empty prefix compares every field, sorted.
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(fieldsNamed(back[i], ""), fieldsNamed(records[i], ""));
    const std::string exported = vcardOf(back, VCardVersion::V40);
    // Mixed-case Title is no property name, so it goes into the extension property with the field
    // name in X-NAME. Upper-case TITLE is written as TITLE.
    EXPECT_THAT(exported, HasSubstr("X-ADDRESSPELGAR-FIELD;X-NAME=Title:Dr.\r\n"));
    EXPECT_THAT(exported, HasSubstr("TITLE:Engineer\r\n"));
    vobject(exported);
}

TEST(CaseTest, ASemicolonInAListValueIsEscaped)
{
    // The comma separates list items; the semicolon belongs to the first item.
    const Record record{"A", {{"Last Name", "A"}, {"CATEGORIES", "Friends;Family,Golf"}}, 0};
    const std::string exported = vcardOf({record}, VCardVersion::V30);
    EXPECT_THAT(exported, HasSubstr("CATEGORIES:Friends\\;Family,Golf\r\n"));
    // vobject must split on the comma only, giving two categories.
    EXPECT_THAT(vobject(exported, "import sys, vobject\n"
                                  "c = next(vobject.readComponents(open(sys.argv[1]).read()))\n"
                                  "print(c.categories.value)\n"),
                HasSubstr("['Friends;Family', 'Golf']"));
}

// vCard 3.0 spells inline photos its own way and has one N.
TEST(Version30Test, DataUriPhotoAndAltIdNamesAreWrittenAs30HasThem)
{
    // Two N properties share ALTID=1. Version 3.0 allows one N, so the first, LANGUAGE=en, is kept
    // and the zh one is dropped.
    const std::vector<Record> records = ContactFile::parse(
        card("4.0", "N;ALTID=1;LANGUAGE=en:Li;Wei;;;\r\nN;ALTID=1;LANGUAGE=zh:李;伟;;;\r\nFN:Li Wei\r\n"
                    "PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRg==\r\n"),
        "4.vcf");
    const std::string exported = vcardOf(records, VCardVersion::V30);
    // Version 3.0 has no data: URI, so the base64 goes inline with ENCODING=b and a TYPE taken
    // from the media type.
    EXPECT_THAT(exported, HasSubstr("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\n"));
    EXPECT_THAT(exported, HasSubstr("\r\nN;ALTID=1;LANGUAGE=en:Li;Wei;;;\r\n"));
    EXPECT_THAT(exported, Not(HasSubstr("李")));
    // validate=True makes vobject check the card. The sixteen base64 characters with "==" padding
    // decode to 16/4*3-2 = 10 bytes, hence "1 10 JPEG".
    EXPECT_THAT(vobject(exported, "import sys, vobject\n"
                                  "c = next(vobject.readComponents(open(sys.argv[1]).read(), validate=True))\n"
                                  "print(len(c.contents['n']), len(c.photo.value), c.photo.type_param)\n"),
                HasSubstr("1 10 JPEG"));
    // And 4.0 turns it back into the data: URI.
    EXPECT_THAT(vcardOf(ContactFile::parse(exported, "3.vcf"), VCardVersion::V40),
                HasSubstr("PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRg==\r\n"));
}

// Which telephone and e-mail fill the record columns, and that an edit of
// the column goes back into that one property and no other.
struct ChoiceCase {
    // column is the record column under test. shown and chosen differ only when the display form
    // of the property's value is not the value itself, as with a tel: URI.
    const char *label;
    std::string card;
    const char *column;
    const char *property; // TEL or EMAIL
    const char *shown;    // what the column shows
    const char *chosen;   // the value of the property it stands for
};

std::ostream &operator<<(std::ostream &out, const ChoiceCase &c)
{
    return out << c.label;
}

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Values of every property whose name equals name exactly, sorted so the order of properties
// doesn't matter.
std::vector<std::string> valuesOf(const Card &card, const std::string &name)
{
    std::vector<std::string> out;
    for (const Property &p : card.properties)
        if (p.name == name)
            out.push_back(p.value);
    std::sort(out.begin(), out.end());
    return out;
}

// The column is overwritten with a marker value. Only the property the column stood for may
// change: the edited card must hold the unedited card's values with just that one replaced.
TEST_P(ChoiceTest, TheColumnShowsTheRightPropertyAndAnEditGoesBackIntoIt)
{
    const ChoiceCase &c = GetParam();
    Record record = ContactFile::parse(c.card, "c.vcf")[0];
    EXPECT_EQ(fieldOf(record, c.column), c.shown);

    const Card unedited = CardMapping::toCard(record, VCardVersion::V40);
    std::vector<std::string> expected = valuesOf(unedited, c.property);
    // Guards the dereference on the next line: the chosen value must be present before it is
    // replaced.
    ASSERT_NE(std::find(expected.begin(), expected.end(), c.chosen), expected.end());
    *std::find(expected.begin(), expected.end(), c.chosen) = "+1 555 0199";
    std::sort(expected.begin(), expected.end());

    // The marker is a telephone number even in the e-mail case; only its identity matters here.
    for (Field &field : record.fields)
        if (field.name == c.column)
            field.value = "+1 555 0199";
    const Card edited = CardMapping::toCard(record, VCardVersion::V40);
    // The count of properties is unchanged, so an edit that added a new property instead of
    // replacing the chosen one fails.
    EXPECT_EQ(valuesOf(edited, c.property), expected);
    vobject(VCardWriter::write({edited}, VCardVersion::V40));
}

// A work voice number beats a preferred cell, but a work fax loses to it, and a fax is used when
// it is the only number. PREF=1 beats PREF=2 and an unranked entry. A tel: URI is shown as its
// number with ";ext=12" as " ext. 12", while the property keeps the URI.
INSTANTIATE_TEST_SUITE_P(
    Cards, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"AWorkFaxLosesToAPreferredCell", card("3.0", "N:D;J\r\nTEL;TYPE=WORK,FAX:+1 555 0100\r\n"
                                                                "TEL;TYPE=CELL,PREF:+1 555 0101\r\n"),
                   PhoneField, "TEL", "+1 555 0101", "+1 555 0101"},
        ChoiceCase{"AWorkVoiceWinsOverAPreferredCell", card("3.0", "N:D;J\r\nTEL;TYPE=CELL,PREF:+1 555 0101\r\n"
                                                                   "TEL;TYPE=WORK,VOICE:+1 555 0102\r\n"),
                   PhoneField, "TEL", "+1 555 0102", "+1 555 0102"},
        ChoiceCase{"AFaxWhenThereIsNothingElse", card("3.0", "N:D;J\r\nTEL;TYPE=FAX:+1 555 0100\r\n"), PhoneField,
                   "TEL", "+1 555 0100", "+1 555 0100"},
        ChoiceCase{"PrefOneIsTheMostPreferredTelephone",
                   card("4.0", "N:D;J\r\nTEL;PREF=2:+1 555 0102\r\nTEL;PREF=1:+1 555 0101\r\nTEL:+1 555 0100\r\n"),
                   PhoneField, "TEL", "+1 555 0101", "+1 555 0101"},
        ChoiceCase{"PrefOneIsTheMostPreferredEMail",
                   card("4.0", "N:D;J\r\nEMAIL;PREF=2:two@example.org\r\nEMAIL;PREF=1:one@example.org\r\n"
                               "EMAIL:none@example.org\r\n"),
                   EMailField, "EMAIL", "one@example.org", "one@example.org"},
        ChoiceCase{"TelUriShowsAsItsNumber",
                   card("4.0", "N:D;J\r\nTEL;VALUE=uri;TYPE=work:tel:+49-30-555-0100;ext=12\r\n"
                               "TEL;VALUE=uri;TYPE=cell:tel:+49-170-555-0101\r\n"),
                   PhoneField, "TEL", "+49-30-555-0100 ext. 12", "tel:+49-30-555-0100;ext=12"}),
    [](const auto &info) { return std::string(info.param.label); });

// An unedited tel: URI keeps its VALUE and TYPE parameters and its URI text unchanged.
TEST(ChoiceTest, AnUneditedTelUriIsWrittenAsItCame)
{
    const std::string text = card("4.0", "N:D;J\r\nTEL;VALUE=uri;TYPE=work:tel:+49-30-555-0100;ext=12\r\n");
    EXPECT_THAT(vcardOf(ContactFile::parse(text, "t.vcf"), VCardVersion::V40),
                HasSubstr("TEL;VALUE=uri;TYPE=work:tel:+49-30-555-0100;ext=12\r\n"));
}

// A telephone from a CSV column is exported with the kind of its column.
struct CsvPhoneCase {
    std::string csv;
    const char *property; // the TEL's head as import reads it back
};

std::ostream &operator<<(std::ostream &out, const CsvPhoneCase &c)
{
    // Prints the CSV's header line, which is the text up to the first CR. No name generator is
    // given, so the instances are numbered.
    return out << c.csv.substr(0, c.csv.find('\r'));
}

class CsvPhoneTest : public ::testing::TestWithParam<CsvPhoneCase> {};

TEST_P(CsvPhoneTest, TheTelephoneKeepsTheKindOfItsColumn)
{
    const std::string exported = vcardOf(ContactFile::parse(GetParam().csv, "p.csv"), VCardVersion::V30);
    vobject(exported);
    const Record back = ContactFile::parse(exported, "back.vcf")[0];
    // Exactly one TEL must come back. Its type comes from the column's name, or from the paired
    // type column in the last case, and a bare "Phone" column gives a TEL with no type.
    EXPECT_EQ(fieldsNamed(back, "TEL"), (std::vector<Field>{{GetParam().property, "+1 555 0100"}})) << exported;
}

INSTANTIATE_TEST_SUITE_P(
    Columns, CsvPhoneTest,
    ::testing::Values(CsvPhoneCase{"Last Name,Home Phone\r\nDoe,+1 555 0100\r\n", "TEL;TYPE=home"},
                      CsvPhoneCase{"Last Name,Mobile Phone\r\nDoe,+1 555 0100\r\n", "TEL;TYPE=cell"},
                      CsvPhoneCase{"Last Name,Business Phone\r\nDoe,+1 555 0100\r\n", "TEL;TYPE=work"},
                      CsvPhoneCase{"Last Name,Phone\r\nDoe,+1 555 0100\r\n", "TEL"},
                      CsvPhoneCase{"Family Name,Phone 1 - Type,Phone 1 - Value\r\nDoe,Mobile,+1 555 0100\r\n",
                                   "TEL;TYPE=cell"}));

// An edited name goes into N and FN; an unedited one leaves both alone.
struct NameCase {
    const char *label;
    std::string card;
    const char *lastName; // the columns as edited
    const char *firstName;
    const char *n;
    const char *fn;
};

std::ostream &operator<<(std::ostream &out, const NameCase &c)
{
    return out << c.label;
}

class NameTest : public ::testing::TestWithParam<NameCase> {};

// The name columns are set to the case's values. In the unedited case these equal what was read,
// so nothing counts as edited.
TEST_P(NameTest, FormattedNameFollowsAnEditedName)
{
    const NameCase &c = GetParam();
    Record record = ContactFile::parse(c.card, "n.vcf")[0];
    for (Field &field : record.fields) {
        if (field.name == LastNameField)
            field.value = c.lastName;
        if (field.name == FirstNameField)
            field.value = c.firstName;
    }
    for (VCardVersion version : Versions) {
        SCOPED_TRACE(nameOf(version));
        const std::string exported = vcardOf({record}, version);
        // The default vobject output must show the FN the mapping wrote.
        const std::string json = vobject(exported);
        EXPECT_THAT(json, HasSubstr("\"fn\": \"" + std::string(c.fn) + "\""));
        const Card written = CardMapping::toCard(record, version);
        EXPECT_EQ(written.find("N")->value, c.n);
        EXPECT_EQ(written.find("FN")->value, c.fn);
    }
}

// An edited first name keeps N's prefix "Dr." in its fourth component and in FN. A card with no N
// gets one built from the last-name column. An unedited record keeps its own FN "J. Doe" rather
// than one rebuilt from N.
INSTANTIATE_TEST_SUITE_P(
    Cards, NameTest,
    ::testing::Values(
        NameCase{"LastNameEdited", card("3.0", "N:Doe;Jane;;;\r\nFN:Jane Doe\r\n"), "Roe", "Jane", "Roe;Jane;;;",
                 "Jane Roe"},
        NameCase{"FirstNameEditedKeepsThePrefix", card("3.0", "N:Doe;Jane;;Dr.;\r\nFN:Dr. Jane Doe\r\n"), "Doe",
                 "Joan", "Doe;Joan;;Dr.;", "Dr. Joan Doe"},
        NameCase{"CardWithoutNEdited", card("4.0", "FN:Acme\r\n"), "Acme Ltd", "", "Acme Ltd;;;;", "Acme Ltd"},
        NameCase{"UneditedKeepsItsOwnFormattedName", card("3.0", "N:Doe;Jane;;;\r\nFN:J. Doe\r\n"), "Doe", "Jane",
                 "Doe;Jane;;;", "J. Doe"}),
    [](const auto &info) { return std::string(info.param.label); });

// Round trips invent nothing and double no backslash.
struct DriftCase {
    const char *label;
    std::string card;
};

std::ostream &operator<<(std::ostream &out, const DriftCase &c)
{
    return out << c.label;
}

class DriftTest : public ::testing::TestWithParam<DriftCase> {};

// After one round trip, writing again must give the same text. Anything invented or escaped twice
// on the way would show up here.
TEST_P(DriftTest, ASecondRoundTripChangesNothing)
{
    const std::vector<Record> original = ContactFile::parse(GetParam().card, "d.vcf");
    for (VCardVersion version : Versions) {
        SCOPED_TRACE(nameOf(version));
        const std::string once = vcardOf(original, version);
        vobject(once);
        const std::vector<Record> back = ContactFile::parse(once, "once.vcf");
        // field() gives something testable and dereferenceable; a missing column is compared as an
        // empty string.
        for (const char *column : {LastNameField, FirstNameField, PhoneField, EMailField})
            EXPECT_EQ(back[0].field(column) ? *back[0].field(column) : "", original[0].field(column) ? *original[0].field(column) : "")
                << column;
        EXPECT_EQ(back[0].displayName, original[0].displayName);
        EXPECT_EQ(vcardOf(back, version), once);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, DriftTest,
    ::testing::Values(DriftCase{"OnlyAnEMail", card("3.0", "EMAIL:solo@example.org\r\n")},
                      DriftCase{"OnlyATelephone", card("4.0", "TEL:+1 555 0100\r\n")},
                      DriftCase{"OnlyAnOrganisation", card("3.0", "ORG:Acme\r\n")},
                      DriftCase{"UndefinedEscapes", card("3.0", "N:Doe;Jane;;;\r\nNOTE:say \\\"hi\\\"\r\n"
                                                                "ORG:A\\\"B;C\r\n")}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(DriftTest, AnUndefinedEscapeIsReadAsTheCharacter)
{
    const std::vector<Record> records =
        ContactFile::parse(card("3.0", "N:Doe;Jane;;;\r\nNOTE:say \\\"hi\\\"\r\nORG:A\\\"B;C\r\n"), "e.vcf");
    // \" is no vCard escape, so it reads as the bare quote, and ORG's unescaped ; is kept in the
    // value.
    EXPECT_EQ(fieldOf(records[0], "NOTE"), "say \"hi\"");
    EXPECT_EQ(fieldOf(records[0], "ORG"), "A\"B;C");
    // The quote needs no escape when written back in 4.0.
    EXPECT_THAT(vcardOf(records, VCardVersion::V40), HasSubstr("NOTE:say \"hi\"\r\n"));
}

// CSV for spreadsheets: readable headings, cells without vCard escapes,
// and back to the same entries.
struct HeaderCase {
    const char *fieldName;
    const char *header;
};

std::ostream &operator<<(std::ostream &out, const HeaderCase &c)
{
    return out << c.fieldName;
}

class CsvHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CsvHeaderTest, FieldsAreHeadedReadablyAndReadBack)
{
    // headerOf and fieldNameOf must be inverses for every case below.
    EXPECT_EQ(CsvMapping::headerOf(GetParam().fieldName), GetParam().header);
    EXPECT_EQ(CsvMapping::fieldNameOf(GetParam().header), GetParam().fieldName);
}

// Non-property field names stay as they are. Known properties get "vCard " and a readable name,
// with a TYPE list in parentheses. Names with a group, PREF, an X- name or another parameter keep
// their raw form after "vCard ".
INSTANTIATE_TEST_SUITE_P(
    Names, CsvHeaderTest,
    ::testing::Values(HeaderCase{"Last Name", "Last Name"}, HeaderCase{"User ID", "User ID"},
                      HeaderCase{"END", "END"}, HeaderCase{"N", "vCard Name"},
                      HeaderCase{"NICKNAME", "vCard Nickname"}, HeaderCase{"LABEL", "vCard Address Label"},
                      HeaderCase{"ADR;TYPE=home", "vCard Address (home)"},
                      HeaderCase{"TEL;TYPE=home,voice", "vCard Telephone (home, voice)"},
                      HeaderCase{"TEL;TYPE=cell;PREF=1", "vCard TEL;TYPE=cell;PREF=1"},
                      HeaderCase{"item1.X-ABLABEL", "vCard item1.X-ABLABEL"},
                      HeaderCase{"X-SOCIALPROFILE;TYPE=twitter", "vCard X-SOCIALPROFILE;TYPE=twitter"},
                      HeaderCase{"ADR;TYPE=home;LABEL=\"1 Rd\\nCity\"", "vCard ADR;TYPE=home;LABEL=\"1 Rd\\nCity\""}));

TEST(CsvHeaderTest, CellsAreUnescapedAndReadBackToTheSameEntries)
{
    const std::vector<Record> records = ContactFile::parse(
        card("3.0", "N:Doe;Jane;;;\r\nORG:Smith\\, Jones & Co;Sales\r\nTEL;TYPE=HOME:1\r\nNOTE:a\\, b\\nc\r\n"
                    "CATEGORIES:x,y\r\n"),
        "c.vcf");
    const CsvTable table = CsvMapping::toTable(records);
    // Finds the column by its exact heading and returns the first row's cell. A missing heading
    // gives a marker that names it.
    auto cell = [&](const std::string &header) {
        const auto at = std::find(table.header.begin(), table.header.end(), header);
        return at == table.header.end() ? "<no column " + header + ">" : table.rows[0][at - table.header.begin()];
    };
    EXPECT_EQ(cell("Last Name"), "Doe");
    EXPECT_EQ(cell("vCard Name"), "Doe;Jane;;;");
    // Escaped commas are unescaped in the cell, but ORG's component separator ';' stays.
    EXPECT_EQ(cell("vCard Organisation"), "Smith, Jones & Co;Sales");
    EXPECT_EQ(cell("vCard Telephone (HOME)"), "1");
    // An escaped \n in a vCard value becomes CRLF inside the CSV cell.
    EXPECT_EQ(cell("vCard Note"), "a, b\r\nc");
    EXPECT_EQ(cell("vCard Categories"), "x,y");
    const std::vector<Record> back = throughCsv(records);
    ASSERT_EQ(back.size(), 1u);
    // Reading the cells back must give the original fields, and the vCard written from them must
    // be the same text.
    EXPECT_EQ(back[0].fields, records[0].fields);
    EXPECT_EQ(vcardOf(back, VCardVersion::V40), vcardOf(records, VCardVersion::V40));
}

struct SeparatorCase {
    const char *label;
    std::string csv;
};

std::ostream &operator<<(std::ostream &out, const SeparatorCase &c)
{
    return out << c.label;
}

class CsvSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

// The separator is worked out from the file itself. Every sheet must give the same four values,
// with the comma or semicolon that is not the separator kept inside cells.
TEST_P(CsvSeparatorTest, SpreadsheetSeparatorsAreRead)
{
    const std::vector<Record> records = ContactFile::parse(GetParam().csv, "sheet.csv");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(fieldOf(records[0], LastNameField), "Doe, Jr");
    EXPECT_EQ(fieldOf(records[0], FirstNameField), "Jane");
    EXPECT_EQ(fieldOf(records[0], EMailField), "jane@example.org");
    EXPECT_EQ(fieldOf(records[0], "Notes"), "a;b,c");
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, CsvSeparatorTest,
    ::testing::Values(
        SeparatorCase{"Comma", "Last Name,First Name,E-mail Address,Notes\r\n\"Doe, Jr\",Jane,jane@example.org,\"a;b,c\"\r\n"},
        SeparatorCase{"Semicolon", "Last Name;First Name;E-mail Address;Notes\r\nDoe, Jr;Jane;jane@example.org;\"a;b,c\"\r\n"},
        SeparatorCase{"Tab", "Last Name\tFirst Name\tE-mail Address\tNotes\r\nDoe, Jr\tJane\tjane@example.org\ta;b,c\r\n"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
