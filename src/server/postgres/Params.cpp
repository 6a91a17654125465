/*
 * Encodes each parameter in PostgreSQL's binary form and appends it through add() to parallel
 * vectors of values, null flags, type OIDs, lengths and formats, which libpq reads by index
 * through the accessors. Integers go big-endian, and arrays go as a header followed by
 * length-prefixed elements.
 */
#include "Params.h"

#include "TypeOids.h"

#include <limits>
#include <stdexcept>

namespace collab::postgres {

namespace {

template <typename Integer>
std::string bigEndian(Integer value)
{
    using Unsigned = std::make_unsigned_t<Integer>;
    // Shifting the unsigned form keeps negative values well defined: int32 -2 gives the bytes ff
    // ff ff fe.
    auto bits = static_cast<Unsigned>(value);
    std::string out(sizeof(Integer), '\0');
    for (std::size_t i = sizeof(Integer); i-- > 0;) {
        out[i] = static_cast<char>(bits & 0xff);
        bits = static_cast<Unsigned>(bits >> 8);
    }
    return out;
}

// The binary form of a one-dimensional array without NULLs: its header (one
// dimension, no NULL, the element type, the length, the lower bound 1), then
// each element's length and bytes.
template <typename Values, typename Encode>
std::string array(unsigned elementType, const Values &values, Encode &&encode)
{
    // The element count is stored as a signed 32-bit number.
    if (values.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("an array is too long for the database");
    // For bigint {5, 6} the header is 1, 0, the element type, 2 and 1, each a 4-byte big-endian
    // number; then come 8 and 5, then 8 and 6, each length taking 4 bytes and each value 8.
    std::string out = bigEndian<std::int32_t>(1) + bigEndian<std::int32_t>(0) +
                      bigEndian<std::uint32_t>(elementType) +
                      bigEndian<std::int32_t>(static_cast<std::int32_t>(values.size())) + bigEndian<std::int32_t>(1);
    for (const auto &value : values) {
        const std::string element = encode(value);
        if (element.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::length_error("a value is too long for the database");
        out += bigEndian<std::int32_t>(static_cast<std::int32_t>(element.size()));
        out += element;
    }
    return out;
}

} // namespace

Params &Params::int64s(const std::vector<std::int64_t> &values)
{
    return add(Int8ArrayOid, array(Int8Oid, values, [](std::int64_t value) { return bigEndian(value); }));
}

Params &Params::int32s(const std::vector<std::int32_t> &values)
{
    return add(Int4ArrayOid, array(Int4Oid, values, [](std::int32_t value) { return bigEndian(value); }));
}

Params &Params::byteStrings(const std::vector<std::string> &values)
{
    // Elements are copied as they are; only their length prefix is added.
    return add(ByteaArrayOid, array(ByteaOid, values, [](const std::string &value) { return value; }));
}

Params &Params::int64(std::int64_t value)
{
    return add(Int8Oid, bigEndian(value));
}

Params &Params::int32(std::int32_t value)
{
    return add(Int4Oid, bigEndian(value));
}

Params &Params::bytes(std::string_view value)
{
    return add(ByteaOid, std::string(value));
}

Params &Params::text(std::string_view value)
{
    return add(TextOid, std::string(value));
}

Params &Params::null()
{
    // Type 0 leaves the type for the server to infer; the null flag makes the value pointer null,
    // so the empty string is never sent.
    return add(0, {}, true);
}

Params &Params::add(unsigned type, std::string value, bool isNull)
{
    // lengths_ holds int, so a longer value could not be described to libpq.
    if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("a value is too long for the database");
    values_.push_back(std::move(value));
    nulls_.push_back(isNull);
    types_.push_back(type);
    lengths_.push_back(static_cast<int>(values_.back().size()));
    formats_.push_back(1);
    // Values may have moved as the vector grew: point at them afresh.
    pointers_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i)
        pointers_.push_back(nulls_[i] ? nullptr : values_[i].data());
    return *this;
}

} // namespace collab::postgres
