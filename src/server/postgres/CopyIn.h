#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace collab::postgres {

class Connection;

// Rows streamed into a table with COPY ... FROM STDIN in PostgreSQL's binary
// format: a few messages for any number of rows instead of one round trip
// per row, and values that travel as they are (bytea with NUL bytes
// included). Rows go to the server in large chunks as they are added; the
// server checks them (constraints, triggers) as they come and answers at
// finish().
//
//     CopyIn copy(connection, "COPY item(id, name) FROM STDIN (FORMAT binary)");
//     copy.row(2).int64(7).bytes("seven");
//     copy.finish();
//
// Each row gives exactly the columns the statement names, in their order
// and binary types (int8, int4, bytea or text). The connection serves
// nothing else until finish() or the destructor; in a transaction, a failed
// copy leaves the transaction failed (only a rollback is left).
//
// The constructor, the adders and finish() throw PgError; the destructor
// never throws and, when finish() was not reached, ends the copy as failed:
// the server keeps none of its rows.
class CopyIn {
public:
    CopyIn(Connection &connection, const char *sql);
    ~CopyIn();
    CopyIn(const CopyIn &) = delete;
    CopyIn &operator=(const CopyIn &) = delete;

    // Starts the next row, of `columns` values.
    CopyIn &row(std::int16_t columns);
    CopyIn &int64(std::int64_t value);
    CopyIn &int32(std::int32_t value);
    // A bytea value, or text (valid in the server's encoding).
    CopyIn &bytes(std::string_view value);
    CopyIn &null();

    // Ends the copy and waits for the server's answer; the rows copied.
    std::int64_t finish();

private:
    void append(const void *data, std::size_t size);
    void flush();

    Connection &connection_;
    std::string buffer_;
    bool open_ = false;
};

} // namespace collab::postgres
