#pragma once

#include "Record.h"

#include <string>
#include <vector>

namespace contacts {

// A file to import, read and checked whole: vCard or CSV, told apart by
// its content.
class ContactFile {
public:
    enum class Format { VCard, Csv };

    // The entries of a file's bytes. Throws FormatError naming file for
    // anything wrong, and for a file that is neither format.
    static std::vector<Record> parse(std::string bytes, const std::string &file, Format *format = nullptr);

    // Reads the file, then parse(). Throws FormatError when it cannot be
    // read.
    static std::vector<Record> load(const std::string &path, Format *format = nullptr);
};

} // namespace contacts
