#pragma once

#include <string>

namespace collab::postgres {
class PgError;
}

namespace collab::backend {

// What a PostgreSQL failure means for the user ("the connection to the
// database server was lost (...)"), with the server's own message in
// brackets.
std::string explain(const postgres::PgError &error);

// explain() for a call on a store the connection has opened, where a table
// or function of the store out of sight means the role lost its right.
std::string explainInOpenStore(const postgres::PgError &error);

// What a failed connection's message may mean where the server refused the
// role (a wrong password, or a role that does not exist): "; " and the
// causes. Empty otherwise.
std::string connectFailureHint(const std::string &message);

} // namespace collab::backend
