/*
 * Wraps one libpq connection: opening it with the program's defaults, running parameterized
 * statements, streaming rows, running scripts, and turning failures into PgError with the SQL
 * state and whether the connection was lost. Every request increments a process-wide atomic
 * counter and a per-thread counter. Error texts are reduced to their first line. Locations are
 * shown as a URI built from the connection or from a parsed URI with environment fallbacks.
 */
#include "Connection.h"

#include "PgError.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <map>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace collab::postgres {

namespace {

// The first line of a message from libpq or the server (libpq adds
// explanations on further lines), without its "ERROR:  " prefix.
std::string primaryMessage(const char *text)
{
    // A null text gives an empty message, which fail() replaces with a default.
    std::string message = text ? text : "";
    message = message.substr(0, message.find('\n'));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    // Example: "FATAL:  no password supplied\n" becomes "no password supplied".
    for (const char *prefix : {"ERROR:  ", "FATAL:  "})
        if (message.rfind(prefix, 0) == 0)
            message.erase(0, std::char_traits<char>::length(prefix));
    return message;
}

std::string shownLocation(const std::string &user, const std::string &host, const std::string &port,
                          const std::string &database)
{
    std::string shown = "postgresql://" + (user.empty() ? std::string() : user + "@");
    if (!host.empty() && host.front() != '/')
        shown += host;
    if (!port.empty() && port != "5432")
        shown += ":" + port;
    shown += "/" + database;
    if (!host.empty() && host.front() == '/')
        shown += "?host=" + host;
    return shown;
}

// libpq reads no password file that its group or others may read (it warns
// on standard error and goes on without it); the person then sees only "no
// password supplied". Names the file and its mode when that is why.
std::string passedOverPasswordFile(pg_conn *conn)
{
    std::string file;
    if (PQconninfoOption *options = PQconninfo(conn)) {
        for (PQconninfoOption *option = options; option->keyword; ++option)
            if (std::string_view(option->keyword) == "passfile" && option->val)
                file = option->val;
        PQconninfoFree(options);
    }
    struct stat info {};
    // Returns nothing unless the file exists, is a regular file and has a group or other
    // permission bit set; mode 0600 passes the 077 test as unreadable by others.
    if (file.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0)
        return {};
    char mode[8];
    // Only the permission bits are printed, e.g. "0644".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return " (the password file " + file + " was not read: its mode is " + mode +
           ", and libpq reads it only when no one else may, mode 0600: chmod 0600 " + file + ")";
}

} // namespace

std::atomic<std::uint64_t> Connection::requests_{0};
thread_local std::uint64_t Connection::threadRequests_ = 0;

void Connection::countRequest() noexcept
{
    ++requests_;
    ++threadRequests_;
}

Connection::Connection(const std::string &uri)
{
    // Our defaults come first: a setting in the URI overrides them.
    const char *keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"10", "addresspelgar", uri.c_str(), nullptr};
    // The final 1 lets libpq parse the dbname value as a full connection string; a URI's settings
    // then override the earlier keywords.
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_)
        throw PgError({}, "out of memory", true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = primaryMessage(PQerrorMessage(conn_));
        if (message.find("no password supplied") != std::string::npos)
            message += passedOverPasswordFile(conn_);
        // Closing here leaves conn_ null so the failed object holds no connection.
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError({}, message, true);
    }
    // Notices ("does not exist, skipping") are not for the user.
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
}

Connection::~Connection()
{
    PQfinish(conn_);
}

Result Connection::exec(const char *sql, const Params &params)
{
    countRequest();
    // The final 1 asks for binary results; Result takes ownership of the PGresult.
    PGresult *result = PQexecParams(conn_, sql, params.count(), params.types(), params.values(), params.lengths(),
                                    params.formats(), 1);
    const ExecStatusType status = PQresultStatus(result);
    // fail() always throws and frees the result itself.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    return Result(result);
}

void Connection::stream(const char *sql, const Params &params, const std::function<void(const Result &row)> &row)
{
    countRequest();
    // Single-row mode delivers one PGSINGLE_TUPLE result per row, then a final TUPLES_OK.
    if (PQsendQueryParams(conn_, sql, params.count(), params.types(), params.values(), params.lengths(),
                          params.formats(), 1) != 1 ||
        PQsetSingleRowMode(conn_) != 1)
        fail(nullptr);
    std::optional<PgError> failed;
    // Results must be drained until PQgetResult returns null before the connection accepts another
    // query, so even after a failure the loop runs on, and only the first error is kept.
    while (PGresult *result = PQgetResult(conn_)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE) {
            row(Result(result));
        } else if (status == PGRES_TUPLES_OK) {
            PQclear(result); // the end of the rows
        } else if (!failed) {
            try {
                fail(result);
            } catch (const PgError &error) {
                failed.emplace(error); // thrown once the connection is ready again
            }
        } else {
            PQclear(result);
        }
    }
    if (failed)
        throw *failed;
}

void Connection::script(const char *sql)
{
    countRequest();
    // PQexec accepts several statements in one string but takes no parameters, so scripts go
    // through it.
    PGresult *result = PQexec(conn_, sql);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    PQclear(result);
}

void Connection::fail(PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The primary field is free of "ERROR:" and detail lines; without a result, for example when a
    // send fails, the connection's own message is used.
    std::string message = primaryMessage(primary ? primary : PQerrorMessage(conn_));
    std::string sqlState = state ? state : "";
    PQclear(result);
    // The status is checked after the result is freed; a connection that is no longer OK marks the
    // error as lost.
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    if (message.empty())
        message = lost ? "the server closed the connection" : "unknown failure";
    throw PgError(std::move(sqlState), message, lost);
}

bool Connection::connected() const noexcept
{
    return !abandoned_ && PQstatus(conn_) == CONNECTION_OK;
}

bool Connection::reconnect() noexcept
{
    PQreset(conn_); // leaves pipeline mode too
    abandoned_ = false;
    // session_ counts resets, so its holders can tell a new server session from the old one.
    ++session_;
    // A new session runs statements one at a time, waiting for each.
    PQsetnonblocking(conn_, 0);
    return connected();
}

bool Connection::inTransaction() const noexcept
{
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    // ACTIVE counts as in a transaction, along with INTRANS and INERROR.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool Connection::transactionFailed() const noexcept
{
    return PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

std::string Connection::user() const
{
    return PQuser(conn_);
}

void Connection::countRoundTrip() noexcept
{
    // Counts a request that does not go through exec, stream or script.
    countRequest();
}

std::uint64_t Connection::roundTrips() noexcept
{
    // A relaxed load is enough here, since the count orders nothing else.
    return requests_.load(std::memory_order_relaxed);
}

std::uint64_t Connection::roundTripsOnThisThread() noexcept
{
    return threadRequests_;
}

char *Connection::encryptPassword(const std::string &password, const std::string &role)
{
    // Returns a string allocated by libpq, to be freed with PQfreemem, or null on failure; a null
    // algorithm lets the server's setting choose.
    return PQencryptPasswordConn(conn_, password.c_str(), role.c_str(), nullptr);
}

std::string Connection::location() const
{
    return shownLocation(user(), PQhost(conn_) ? PQhost(conn_) : "", PQport(conn_) ? PQport(conn_) : "",
                         PQdb(conn_));
}

std::string Connection::locationOf(const std::string &uri)
{
    char *error = nullptr;
    // The URI is only parsed, never connected to.
    PQconninfoOption *options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return "a PostgreSQL database (its connection URI cannot be read)";
    }
    std::map<std::string, std::string, std::less<>> values;
    for (PQconninfoOption *option = options; option->keyword; ++option)
        if (option->val)
            values[option->keyword] = option->val;
    PQconninfoFree(options);
    const auto value = [&](const char *keyword, const char *variable) {
        if (auto found = values.find(keyword); found != values.end())
            return found->second;
        const char *set = std::getenv(variable);
        return std::string(set ? set : "");
    };
    const std::string user = value("user", "PGUSER");
    std::string database = value("dbname", "PGDATABASE");
    // Like libpq, a missing database name defaults to the user name.
    if (database.empty())
        database = user;
    return shownLocation(user, value("host", "PGHOST"), value("port", "PGPORT"), database);
}

} // namespace collab::postgres
