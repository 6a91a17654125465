#pragma once

#include <string>

namespace collab::sqlite {
class SqliteError;
}

namespace collab::backend {

// What a SQLite failure means for the user ("the store is full (...)"),
// with SQLite's own message in brackets.
std::string explain(const sqlite::SqliteError &error);

} // namespace collab::backend
