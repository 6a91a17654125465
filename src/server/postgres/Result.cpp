/*
 * Owns one PGresult and reads its binary fields: integers by the column's type, and byte strings
 * as copies or as views into the result.
 */
#include "Result.h"

#include "TypeOids.h"

#include <libpq-fe.h>
#include <stdexcept>

namespace collab::postgres {

Result::~Result()
{
    PQclear(result_);
}

Result &Result::operator=(Result &&other) noexcept
{
    // Without the check, a self-assignment would clear the very result it then keeps.
    if (this != &other) {
        PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

int Result::rows() const noexcept
{
    return result_ ? PQntuples(result_) : 0;
}

bool Result::isNull(int row, int column) const noexcept
{
    return PQgetisnull(result_, row, column) != 0;
}

std::int64_t Result::integer(int row, int column) const
{
    // A NULL reads as 0, just like a stored 0: callers that must tell them apart ask isNull()
    // first.
    if (isNull(row, column))
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(PQgetvalue(result_, row, column));
    const int length = PQgetlength(result_, row, column);
    std::size_t expected = 0;
    switch (PQftype(result_, column)) {
    case BoolOid: expected = 1; break;
    case Int2Oid: expected = 2; break;
    case Int4Oid: expected = 4; break;
    case Int8Oid: expected = 8; break;
    default: throw std::logic_error("not an integer column");
    }
    if (static_cast<std::size_t>(length) != expected)
        throw std::logic_error("unexpected integer size");
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < expected; ++i)
        bits = (bits << 8) | bytes[i];
    // Sign-extend the narrower types.
    const unsigned shift = static_cast<unsigned>(64 - 8 * expected);
    // For int2 0xfffe the shift is 48: moving the bits to the top makes the value negative, and
    // shifting them back gives -2.
    return static_cast<std::int64_t>(bits << shift) >> shift;
}

std::string Result::bytes(int row, int column) const
{
    return std::string(view(row, column));
}

std::string_view Result::view(int row, int column) const
{
    // A NULL and an empty value both give an empty view; the view points into the result and is
    // valid only as long as this Result holds it.
    if (isNull(row, column))
        return {};
    return std::string_view(PQgetvalue(result_, row, column),
                            static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

} // namespace collab::postgres
