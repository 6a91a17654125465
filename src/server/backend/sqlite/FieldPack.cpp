/*
 * Encodes and decodes an entry's fields as a run of records, each holding a varint number, a
 * zigzagged varint type, then the name and the value, each as a varint length followed by its
 * bytes. append writes these records and Reader::next reads them back in the same order, consuming
 * its view as it goes. The name and value a read yields are views into the packed bytes, so they
 * live only as long as those bytes.
 */
#include "FieldPack.h"

namespace collab::backend::fieldpack {

namespace {

void appendVarint(std::string &out, std::uint64_t value)
{
    // Seven bits go in each byte, with the high bit set while more bytes follow; for example, 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::uint64_t readVarint(std::string_view &in)
{
    std::uint64_t value = 0;
    // At most ten bytes are read; a value still unfinished after them throws.
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty())
            throw Malformed{};
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
    throw Malformed{};
}

std::string_view readText(std::string_view &in)
{
    const std::uint64_t size = readVarint(in);
    // Checked before substr, so a length past the end throws instead of quietly yielding fewer
    // bytes.
    if (size > in.size())
        throw Malformed{};
    const std::string_view text = in.substr(0, size);
    in.remove_prefix(size);
    return text;
}

} // namespace

void append(std::string &packed, const Field &field)
{
    appendVarint(packed, field.number);
    const auto type = static_cast<std::uint32_t>(field.type);
    // Zigzag keeps small negative types short: -1 becomes 1, and 1 becomes 2.
    appendVarint(packed, (type << 1) ^ static_cast<std::uint32_t>(field.type >> 31)); // zigzag
    appendVarint(packed, field.name.size());
    packed.append(field.name);
    appendVarint(packed, field.value.size());
    packed.append(field.value);
}

bool Reader::next(Field &field)
{
    if (rest_.empty())
        return false;
    const std::uint64_t number = readVarint(rest_);
    const std::uint64_t type = readVarint(rest_);
    // Zero, numbers above MaxNumber and types wider than 32 bits mean damaged bytes.
    if (number == 0 || number > MaxNumber || type > 0xffffffffu)
        throw Malformed{};
    field.number = static_cast<std::uint32_t>(number);
    const auto zigzag = static_cast<std::uint32_t>(type);
    // ~(zigzag & 1) + 1 is all ones when the low bit is set, which undoes the zigzag; for example,
    // 1 becomes 0 ^ 0xffffffff, that is -1.
    field.type = static_cast<std::int32_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
    field.name = readText(rest_);
    field.value = readText(rest_);
    return true;
}

} // namespace collab::backend::fieldpack
