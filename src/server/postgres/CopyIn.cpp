/*
 * Streams rows into a COPY FROM STDIN in the binary format. The constructor starts the copy, and
 * the adders encode each field as a big-endian length and value into buffer_. append() sends the
 * buffer once it reaches ChunkBytes, and finish() writes the trailer, sends the rest and reads the
 * server's row count. open_ is true only between a successful start and finish() or a failed send,
 * and the adders and the destructor both go by it.
 */
#include "CopyIn.h"

#include "Connection.h"
#include "PgError.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace collab::postgres {

namespace {

// Rows are sent once this much is buffered: few messages, little memory.
constexpr std::size_t ChunkBytes = 1 << 20;

// The binary COPY header: signature, flags, no header extension.
constexpr char Header[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
// The literal's own terminating NUL is not part of the header, so the length is given apart; the
// assertion keeps the constructor's append from reading past the array.
constexpr std::size_t HeaderBytes = 11 + 4 + 4;
static_assert(sizeof Header >= HeaderBytes);

template <typename Unsigned>
void bigEndian(char *out, Unsigned value)
{
    // Fills from the last byte back, dropping the low byte at each step: 0x0102 as std::uint16_t
    // gives 0x01 then 0x02.
    for (std::size_t i = sizeof value; i-- > 0; value >>= 8)
        out[i] = static_cast<char>(value & 0xff);
}

} // namespace

CopyIn::CopyIn(Connection &connection, const char *sql) : connection_(connection)
{
    Connection::countRoundTrip();
    PGresult *result = PQexec(connection_.conn_, sql);
    if (PQresultStatus(result) != PGRES_COPY_IN)
        connection_.fail(result);
    PQclear(result);
    // Set only once the server has accepted the copy, so the destructor never ends a copy that
    // never began.
    open_ = true;
    buffer_.reserve(ChunkBytes + 4096);
    buffer_.append(Header, HeaderBytes);
}

CopyIn::~CopyIn()
{
    if (!open_)
        return;
    // Fails the copy on the server, which then keeps none of its rows.
    if (PQputCopyEnd(connection_.conn_, "the copy was abandoned") == 1)
        while (PGresult *result = PQgetResult(connection_.conn_))
            PQclear(result);
}

CopyIn &CopyIn::row(std::int16_t columns)
{
    char out[2];
    bigEndian(out, static_cast<std::uint16_t>(columns));
    append(out, sizeof out);
    return *this;
}

CopyIn &CopyIn::int64(std::int64_t value)
{
    char out[4 + 8];
    bigEndian(out, std::uint32_t{8});
    bigEndian(out + 4, static_cast<std::uint64_t>(value));
    append(out, sizeof out);
    return *this;
}

CopyIn &CopyIn::int32(std::int32_t value)
{
    char out[4 + 4];
    bigEndian(out, std::uint32_t{4});
    bigEndian(out + 4, static_cast<std::uint32_t>(value));
    append(out, sizeof out);
    return *this;
}

CopyIn &CopyIn::bytes(std::string_view value)
{
    // The length field is a signed 32-bit number whose -1 stands for NULL; the check comes before
    // anything is appended, so the buffer is left as it was.
    if (value.size() > 0x7fffffff)
        throw PgError("54000", "a value of the copy is too long", false);
    char out[4];
    bigEndian(out, static_cast<std::uint32_t>(value.size()));
    append(out, sizeof out);
    append(value.data(), value.size());
    return *this;
}

CopyIn &CopyIn::null()
{
    char out[4];
    bigEndian(out, std::uint32_t{0xffffffff}); // a length of -1
    append(out, sizeof out);
    return *this;
}

void CopyIn::append(const void *data, std::size_t size)
{
    if (!open_)
        throw PgError({}, "the copy has ended", false);
    buffer_.append(static_cast<const char *>(data), size);
    // A chunk can thus exceed ChunkBytes by as much as its last value.
    if (buffer_.size() >= ChunkBytes)
        flush();
}

void CopyIn::flush()
{
    if (buffer_.empty())
        return;
    if (PQputCopyData(connection_.conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
        // Cleared before the throw, so that the destructor does not try to end the copy again.
        open_ = false;
        connection_.fail(PQgetResult(connection_.conn_));
    }
    buffer_.clear();
}

std::int64_t CopyIn::finish()
{
    if (!open_)
        throw PgError({}, "the copy has ended", false);
    char trailer[2];
    bigEndian(trailer, std::uint16_t{0xffff}); // a field count of -1
    buffer_.append(trailer, sizeof trailer);
    flush();
    // Closed before the copy is ended, so that a failure below leaves the destructor nothing to
    // do.
    open_ = false;
    Connection::countRoundTrip();
    if (PQputCopyEnd(connection_.conn_, nullptr) != 1)
        connection_.fail(PQgetResult(connection_.conn_));
    PGresult *result = PQgetResult(connection_.conn_);
    // Reads the rest of the answer, so that the connection is free again.
    while (PGresult *more = PQgetResult(connection_.conn_))
        PQclear(more);
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        connection_.fail(result);
    const char *tuples = PQcmdTuples(result);
    // The command tag's row count comes as text; an empty or missing count gives 0.
    const std::int64_t rows = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    PQclear(result);
    return rows;
}

} // namespace collab::postgres
