#pragma once

#include <stdexcept>
#include <string>

namespace collab::postgres {

// A failure reported by libpq or the server: the SQLSTATE (empty when the
// server gave none, as for a failed connection), the primary message, and
// whether the connection is gone.
class PgError : public std::runtime_error {
public:
    PgError(std::string sqlState, const std::string &message, bool connectionLost)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), connectionLost_(connectionLost)
    {
    }

    const std::string &sqlState() const noexcept { return sqlState_; }
    bool connectionLost() const noexcept { return connectionLost_; }
    // A serialization failure or a deadlock: the transaction may be run again.
    bool retryable() const noexcept { return sqlState_ == "40001" || sqlState_ == "40P01"; }

private:
    std::string sqlState_;
    bool connectionLost_;
};

} // namespace collab::postgres
