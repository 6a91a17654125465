/*
 * Brings file bytes to UTF-8 and inspects the result. A file's byte order mark decides whether its
 * bytes are passed through, stripped or converted from UTF-16. Without a mark, a sample of zero
 * bytes gives a guess at the UTF-16 byte order. Named charsets are converted through a scoped
 * iconv descriptor. Malformed UTF-8 is located by byte offset, and an offset is mapped to a line
 * number using the same line-end rule as the readers.
 */
#include "TextDecoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace contacts {

namespace {

// An iconv descriptor closed on every way out.
class Converter {
public:
    // iconv_open returns (iconv_t)-1 when it cannot open the pair; valid() tests for that value,
    // and the destructor closes only a descriptor that opened.
    Converter(const std::string &from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    // Copying is deleted so that the one descriptor is closed once.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> convert(std::string_view bytes)
    {
        std::string out;
        // The first guess is twice the input plus 16 bytes, so 10 input bytes start with 36 bytes
        // of room; E2BIG doubles it later.
        out.resize(bytes.size() * 2 + 16);
        char *in = const_cast<char *>(bytes.data());
        std::size_t inLeft = bytes.size();
        std::size_t written = 0;
        for (;;) {
            char *to = out.data() + written;
            std::size_t outLeft = out.size() - written;
            // An empty input is passed as a null input pointer, which iconv takes as a request to
            // write out any pending shift state.
            const std::size_t done = iconv(cd_, inLeft ? &in : nullptr, &inLeft, &to, &outLeft);
            written = out.size() - outLeft;
            if (done != static_cast<std::size_t>(-1) && inLeft == 0)
                break;
            // E2BIG means only the output ran out: written and in keep the progress, the buffer
            // doubles and the loop resumes where it stopped.
            if (done == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (done == static_cast<std::size_t>(-1))
                return std::nullopt; // EILSEQ or EINVAL: not valid in that charset
        }
        // Cuts the unused room off the end.
        out.resize(written);
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

std::optional<std::string> TextDecoding::fileText(std::string bytes)
{
    const auto startsWith = [&](std::string_view mark) { return std::string_view(bytes).starts_with(mark); };
    // The 3-byte UTF-8 mark is dropped and the rest returned unconverted.
    if (startsWith("\xEF\xBB\xBF"))
        return bytes.substr(3);
    // FF FE marks little-endian and FE FF big-endian; any other start is returned as it is.
    const char *from = startsWith("\xFF\xFE") ? "UTF-16LE" : startsWith("\xFE\xFF") ? "UTF-16BE" : nullptr;
    if (!from)
        return bytes;
    Converter converter(from);
    // The 2-byte mark itself is skipped before conversion.
    return converter.convert(std::string_view(bytes).substr(2));
}

const char *TextDecoding::utf16WithoutMark(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF"))
        return nullptr;
    // At most 64 pairs (128 bytes) are sampled; under 4 bytes there is too little to judge.
    const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 64);
    if (pairs < 2)
        return nullptr;
    // With 64 pairs, little-endian needs at least 58 zero odd bytes (580 >= 576) and not one zero
    // even byte.
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        evenZeros += bytes[2 * i] == '\0';
        oddZeros += bytes[2 * i + 1] == '\0';
    }
    // Most characters of a header or a vCard line are ASCII: a zero in
    // nearly every pair, always on the same side.
    if (oddZeros * 10 >= pairs * 9 && evenZeros == 0)
        return "UTF-16LE";
    if (evenZeros * 10 >= pairs * 9 && oddZeros == 0)
        return "UTF-16BE";
    return nullptr;
}

std::size_t TextDecoding::invalidUtf8(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        // The lead byte narrows the second byte's range; bytes after it must always lie in 80 to
        // BF.
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        // C0 and C1 could only begin overlong two-byte forms, and 80 to BF are continuation bytes,
        // so both reach the else and fail.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong
            if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // F0 needs a second byte of 90 or more (lower is overlong) and F4 at most 8F (higher
            // is past U+10FFFF); F5 and above fail.
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        // A sequence cut off by the end fails at its lead byte: "E2 82" as the last two bytes
        // returns the offset of E2.
        if (i + length > n || s[i + 1] < low || s[i + 1] > high)
            return i;
        for (std::size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return i;
        i += length;
    }
    return std::string_view::npos;
}

int TextDecoding::lineOf(std::string_view text, std::size_t offset)
{
    // Line ends as the readers take them: LF, or CR in a file without LF.
    offset = std::min(offset, text.size());
    const char end = text.find('\n') == std::string_view::npos ? '\r' : '\n';
    int line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        line += text[i] == end;
    return line;
}

std::optional<std::string> TextDecoding::toUtf8(std::string_view bytes, std::string_view charset)
{
    Converter converter{std::string(charset)};
    // An unknown charset throws; bytes invalid in a known one give nullopt from convert.
    if (!converter.valid())
        throw std::invalid_argument("unknown charset");
    return converter.convert(bytes);
}

} // namespace contacts
