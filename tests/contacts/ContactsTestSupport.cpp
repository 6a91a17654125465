#include "ContactsTestSupport.h"

#include "contacts/Card.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace contactstest {

using contacts::Card;
using contacts::Property;

std::string sample(const std::string &name)
{
    std::ifstream in(std::string(CONTACTS_SAMPLES) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("no sample " + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::vector<PropertyKey> keys(const Card &card)
{
    std::vector<PropertyKey> out;
    for (const Property &p : card.properties)
        out.emplace_back(p.group, p.name, p.parameters, p.value);
    std::sort(out.begin(), out.end(), [](const PropertyKey &a, const PropertyKey &b) {
        return std::tie(std::get<1>(a), std::get<0>(a), std::get<3>(a)) <
               std::tie(std::get<1>(b), std::get<0>(b), std::get<3>(b));
    });
    return out;
}

std::vector<PropertyKey> expectedAfterExport(const Card &original, const Card &exported, contacts::VCardVersion version)
{
    Card expected = original;
    for (Property &p : expected.properties) {
        if (p.name == "N") {
            std::vector<std::string> components = contacts::splitComponents(p.value);
            components.resize(std::max<std::size_t>(components.size(), 5));
            p.value.clear();
            for (std::size_t i = 0; i < components.size(); ++i)
                p.value += (i ? ";" : "") + components[i];
        }
        const auto *encoding = p.parameter("ENCODING");
        if (version == contacts::VCardVersion::V40 && encoding && encoding->front() == "b") {
            std::string type = p.parameter("TYPE")->front();
            std::transform(type.begin(), type.end(), type.begin(), ::tolower);
            p.value = "data:image/" + type + ";base64," + p.value;
            std::erase_if(p.parameters, [](const contacts::Parameter &x) { return x.name == "ENCODING" || x.name == "TYPE"; });
        }
    }
    // The UID each entry is given and exported with.
    for (const char *required : {"FN", "N", "UID"}) {
        if (std::string(required) == "N" && version == contacts::VCardVersion::V40)
            continue;
        if (!original.find(required))
            if (const Property *added = exported.find(required))
                expected.properties.push_back(*added);
    }
    return keys(expected);
}

std::ostream &operator<<(std::ostream &out, const BadInput &c)
{
    return out << c.label;
}

namespace {

std::string card(const std::string &lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Good One\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\n" + lines +
           "END:VCARD\r\n";
}

} // namespace

std::vector<BadInput> badInputs()
{
    return {
        {"PlainText", "notes.txt", "Shopping list\nmilk, eggs\n", 1, "not a vCard or CSV file"},
        {"BinaryImage", "photo.vcf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 3, "a NUL byte: the file is not text"},
        {"EmptyFile", "empty.vcf", "", 0, "the file is empty"},
        {"CardWithoutBegin", "nobegin.vcf", "\r\nVERSION:3.0\r\nFN:Jane\r\nEND:VCARD\r\n", 2,
         "without the BEGIN:VCARD"},
        {"CardWithoutEnd", "noend.vcf", card("FN:Jane\r\n").substr(0, card("FN:Jane\r\n").size() - 11), 5,
         "has no END:VCARD"},
        {"CardBegunInsideACard", "nested.vcf", "BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n", 1,
         "has no END:VCARD (another card begins at line 3)"},
        {"TextBetweenCards", "between.vcf", card("FN:Jane\r\n") + "oops\r\n", 9, "outside a card"},
        {"UnknownCharset", "charset.vcf", card("FN;CHARSET=X-KLINGON:Qapla\r\n"), 7, "unknown charset \"X-KLINGON\""},
        {"InvalidUtf8InACard", "utf8.vcf", card("FN:Jane\r\nNOTE:caf\xE9\r\n"), 8, "invalid UTF-8"},
        {"InvalidUtf8InCsv", "people.csv", "Last Name,First Name\r\nDoe,Jane\r\nM\xFCller,J\r\n", 3, "invalid UTF-8"},
        {"UnknownVersion", "version.vcf", "BEGIN:VCARD\r\nVERSION:5.0\r\nFN:x\r\nEND:VCARD\r\n", 2,
         "vCard version \"5.0\""},
        {"PropertyWithoutColon", "colon.vcf", card("FN Jane\r\n"), 7, "not a vCard property"},
        {"SeventeenMegabytePhotoLine", "photo.vcf", card("FN:Jane\r\nPHOTO;ENCODING=b;TYPE=JPEG:" +
                                                         std::string(17 * 1024 * 1024, 'A') + "\r\n"),
         8, "more than 16 MiB"},
        {"CardWithoutAName", "noname.vcf", card("REV:20250101T000000Z\r\n"), 5, "a card without a name"},
        {"UnclosedQuoteInCsv", "quote.csv", "Last Name,Notes\r\nDoe,\"open\r\nstill open\r\n", 2,
         "a quoted field that is never closed"},
        {"RowLongerThanHeader", "long.csv", "Last Name,First Name\r\nDoe,Jane,extra\r\n", 2,
         "a row of 3 fields under a header of 2"},
        {"CsvWithoutKnownColumns", "numbers.csv", "a,b,c\r\n1,2,3\r\n", 1, "not a vCard or CSV file"},
        {"BrokenUtf16", "broken16.csv", std::string("\xFF\xFEL\0a\0\x00\xD8", 8), 0, "broken UTF-16"},
    };
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "contacts-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::write(const std::string &name, const std::string &bytes) const
{
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return file;
}

} // namespace contactstest
