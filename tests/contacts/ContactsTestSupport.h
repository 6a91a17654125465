#pragma once

#include "contacts/Card.h"
#include "contacts/VCardWriter.h"

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// What the contacts tests share: the sample files and the comparison of
// cards "property for property".
namespace contactstest {

// The bytes of a file under tests/contacts/samples.
std::string sample(const std::string &name);

// The vCard samples, one per version.
inline const std::vector<std::string> VCardSamples = {"contacts-2.1.vcf", "contacts-3.0.vcf", "contacts-4.0.vcf"};
inline const std::vector<std::string> CsvSamples = {"google.csv", "outlook.csv", "thunderbird-utf16.csv"};

// A property as a comparable tuple: group, name, parameters, value.
using PropertyKey = std::tuple<std::string, std::string, std::vector<contacts::Parameter>, std::string>;

// The properties of original as they should come back from an export in
// version and a fresh read, in a stable order: what the version spells its
// own way spelled so (inline data as a data: URI in 4.0; N with all five
// components), and the FN (and, in 3.0, N) that the writer adds to a card
// without them.
std::vector<PropertyKey> expectedAfterExport(const contacts::Card &original, const contacts::Card &exported,
                                             contacts::VCardVersion version);
std::vector<PropertyKey> keys(const contacts::Card &card);

// A file import must refuse: its name and bytes, the line and the words of
// the message.
struct BadInput {
    const char *label;
    std::string name;
    std::string bytes;
    int line;
    const char *message;
};

std::ostream &operator<<(std::ostream &out, const BadInput &c);
// Every kind of bad input, each in a file that may also hold good cards.
std::vector<BadInput> badInputs();

// A temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::string &path() const { return path_; }
    // Writes bytes to a file of that name in the folder; its path.
    std::string write(const std::string &name, const std::string &bytes) const;

private:
    std::string path_;
};

} // namespace contactstest
