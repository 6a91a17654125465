#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace contacts {

// Character sets, through the C library's iconv: every name it knows
// ("ISO-8859-1", "windows-1252", "Shift_JIS", ...).
class TextDecoding {
public:
    // A file's bytes as UTF-8: a UTF-8 byte order mark dropped, UTF-16 with
    // a byte order mark (either order) converted. Anything else is returned
    // as it is, unchecked: a vCard 2.1 file may carry other character sets,
    // property by property. nullopt when UTF-16 is broken.
    static std::optional<std::string> fileText(std::string bytes);

    // "UTF-16LE" or "UTF-16BE" when the start of bytes (without a byte
    // order mark) reads as UTF-16 text of that order: a zero byte beside
    // each of its first characters, as Latin text has in UTF-16; else null.
    static const char *utf16WithoutMark(std::string_view bytes);

    // The offset of the first byte that does not belong to well-formed UTF-8
    // (overlong forms, surrogates and values past U+10FFFF included), or
    // npos when all of text is.
    static std::size_t invalidUtf8(std::string_view text);

    // The line (from 1) that holds byte offset of text; lines end in LF,
    // or in CR in a text without LF.
    static int lineOf(std::string_view text, std::size_t offset);

    // bytes in charset as UTF-8. Throws std::invalid_argument for a charset
    // the C library does not know; nullopt when the bytes are not valid in it.
    static std::optional<std::string> toUtf8(std::string_view bytes, std::string_view charset);
};

} // namespace contacts
