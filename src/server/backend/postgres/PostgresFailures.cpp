/*
 * Turns a `PgError` into the text a user reads: a plain meaning chosen from the SQLSTATE and the
 * connection's state, followed by the server's own message in brackets. `explainInOpenStore` first
 * checks for a role that has lost access to the store, then falls back to `explain`.
 * `connectFailureHint` works from the server's message text alone, since a refused connection is
 * matched on its wording, and returns an empty string when nothing matches.
 */
#include "PostgresFailures.h"

#include "postgres/PgError.h"

#include <string_view>

namespace collab::backend {

std::string explainInOpenStore(const postgres::PgError &error)
{
    // The store's schema is reached through the people's group role: a role
    // out of it (a person removed while connected) finds none of its
    // tables and functions.
    const std::string &state = error.sqlState();
    // These are the SQLSTATEs for an undefined function, an undefined table and an invalid schema
    // name.
    if (state == "42883" || state == "42P01" || state == "3F000")
        return std::string("this database role is no longer one of the store's people, or has no right to the "
                           "store (an administrator may have removed it) (") +
               error.what() + ")";
    return explain(error);
}

std::string connectFailureHint(const std::string &message)
{
    // Matches the server's wording for a wrong password, or for a role that does not exist.
    const bool refusedRole = message.find("password authentication failed") != std::string::npos ||
                             (message.find("role \"") != std::string::npos &&
                              message.find("does not exist") != std::string::npos);
    if (!refusedRole)
        return {};
    return "; the password is wrong, or the role is not one of the store's people (an administrator may have "
           "removed it)";
}

std::string explain(const postgres::PgError &error)
{
    const std::string &state = error.sqlState();
    const auto is = [&](std::string_view prefix) { return state.starts_with(prefix); };
    const char *meaning = "the store failed";
    // Tests run in order and the first match wins. For example, 53100 is caught before the broader
    // class 53, and a lost connection is caught before any code.
    if (error.connectionLost() || is("08") || is("57P"))
        meaning = "the connection to the database server was lost";
    else if (state == "53100")
        meaning = "the store is full";
    else if (is("53"))
        meaning = "the database server ran out of resources";
    else if (state == "25006")
        meaning = "the store is read-only";
    else if (state == "42501" || is("28"))
        meaning = "access to the store was denied";
    else if (state == "3F000" || state == "42P01")
        meaning = "the database holds no address book store";
    else if (is("23"))
        meaning = "the change breaks a rule of the store";
    else if (error.retryable())
        meaning = "the store stayed busy with other programs' changes";
    else if (state == "55P03")
        meaning = "the store is busy: another connection holds a lock on what this needs";
    else if (state == "54000")
        meaning = "a value is too long for the store";
    // The server's message is always appended, even when no meaning matched and the generic text
    // is used.
    return std::string(meaning) + " (" + error.what() + ")";
}

} // namespace collab::backend
