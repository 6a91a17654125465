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

} // namespace collab::backend
