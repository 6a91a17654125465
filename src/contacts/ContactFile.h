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
    // anything wrong, naming the cause where it can be told: an empty file,
    // UTF-16 without a byte order mark, NUL bytes (no text), a byte order
    // mark inside the file (files joined into one), a CSV header in another
    // character set, a CSV header without rows; and for a file that is
    // neither format. What was passed over (a spreadsheet's empty rows) is
    // added to skipped, one message each, when given.
    static std::vector<Record> parse(std::string bytes, const std::string &file, Format *format = nullptr,
                                     std::vector<std::string> *skipped = nullptr);

    // Reads the file, then parse(). Throws FormatError when it cannot be
    // read.
    static std::vector<Record> load(const std::string &path, Format *format = nullptr,
                                    std::vector<std::string> *skipped = nullptr);
};

} // namespace contacts
