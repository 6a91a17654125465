#pragma once

#include <stdexcept>
#include <string>

namespace contacts {

// A file that cannot be imported: what is wrong, and where. what() reads
// "FILE:LINE: message" (without the line when it is 0), as compilers write.
class FormatError : public std::runtime_error {
public:
    FormatError(std::string file, int line, std::string message)
        : std::runtime_error(composed(file, line, message)), file_(std::move(file)), line_(line),
          message_(std::move(message))
    {
    }

    const std::string &file() const noexcept { return file_; }
    int line() const noexcept { return line_; }
    const std::string &message() const noexcept { return message_; }

private:
    static std::string composed(const std::string &file, int line, const std::string &message)
    {
        return file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + message;
    }

    std::string file_;
    int line_;
    std::string message_;
};

} // namespace contacts
