#pragma once

#include "Params.h"
#include "Result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct pg_conn;

namespace collab::postgres {

// One connection to a PostgreSQL server, made from a connection URI (or
// key=value string). Owns the PGconn; the destructor closes it without
// throwing. Not for use by several threads at once.
//
// Statements always bind their parameters (Params) and return binary rows.
// The constructor, exec and script throw PgError with the server's SQLSTATE
// and message, captured when the failure happened. A connection refused for
// want of a password says so when libpq passed over the password file
// because others may read it.
class Connection {
public:
    explicit Connection(const std::string &uri);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // One statement with bound parameters: one round trip.
    Result exec(const char *sql, const Params &params = Params());
    // One statement whose rows are handed to `row` one at a time as they
    // arrive (each a Result of one row), so that the caller works on the
    // first while the server still sends the rest. Should `row` throw, the
    // statement's remaining rows are not read: the connection is of no
    // further use and is to be closed.
    void stream(const char *sql, const Params &params, const std::function<void(const Result &row)> &row);
    // SQL text without parameters, possibly several statements (schema).
    void script(const char *sql);

    bool connected() const noexcept;
    // Which session of the connection this is: it changes when reconnect()
    // makes a new one, which knows nothing the old one was told.
    std::uint64_t session() const noexcept { return session_; }
    // Makes a lost connection again (its session settings are gone); true
    // when that worked.
    bool reconnect() noexcept;
    // Takes a connection left in a state no statement can follow (pipeline
    // mode that cannot be left) for lost: connected() is false until
    // reconnect().
    void abandon() noexcept { abandoned_ = true; }
    bool inTransaction() const noexcept;
    // Inside a transaction that a failed statement aborted: only a rollback
    // is left (COMMIT would roll back without an error).
    bool transactionFailed() const noexcept;
    // The role the connection logged in as.
    std::string user() const;
    // The password hashed as the server wants it stored; free with
    // PQfreemem. Null on failure.
    char *encryptPassword(const std::string &password, const std::string &role);
    // Where the connection goes, without the password.
    std::string location() const;
    // Where a connection made from uri would go, without the password, read
    // from the URI alone (for a connection that could not be made).
    static std::string locationOf(const std::string &uri);

    // Round trips to servers by every connection of this process, for
    // measuring: each exec and script is one, and so is each wait for the
    // answers of statements a Pipeline sent since its last wait.
    static std::uint64_t roundTrips() noexcept;
    // The same, of this thread's connections only: what a caller's own
    // calls cost, whatever a reader on a thread of its own does meanwhile.
    static std::uint64_t roundTripsOnThisThread() noexcept;

private:
    friend class CopyIn;
    friend class Pipeline;

    [[noreturn]] void fail(pg_result *result);
    static void countRoundTrip() noexcept;

    static std::atomic<std::uint64_t> requests_;
    static thread_local std::uint64_t threadRequests_;
    static void countRequest() noexcept;

    pg_conn *conn_ = nullptr;
    std::uint64_t session_ = 1;
    bool abandoned_ = false;
};

} // namespace collab::postgres
