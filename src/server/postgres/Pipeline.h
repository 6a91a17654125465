#pragma once

#include "Params.h"
#include "PgError.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <optional>

namespace collab::postgres {

class Connection;

// Statements sent over a Connection without waiting for their answers, so
// that many cost about one round trip rather than one each. Each statement
// is its own transaction (a sync point follows it), so one that fails
// leaves the others as they are; answers come back in the order sent.
//
// While statements are on their way the connection takes nothing else:
// finish() waits for every answer and hands the connection back. Answers
// are read as they arrive while sending, so neither side's buffers fill.
// Not for use by several threads at once.
class Pipeline {
public:
    // What one statement got: its rows, or its failure.
    struct Answer {
        std::optional<Result> rows;
        std::optional<PgError> error;
    };

    explicit Pipeline(Connection &connection) noexcept : connection_(connection) {}
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Sends a statement (entering pipeline mode first). A statement text
    // is prepared on the server the first time it is sent on a session, so
    // that the server parses and plans it once: `sql` is a constant that
    // outlives the Pipeline. Throws PgError when it cannot be sent: the
    // connection is lost.
    void send(const char *sql, const Params &params);
    // Statements sent and not yet answered by next().
    std::size_t pending() const noexcept { return pending_; }
    // The answer of the oldest statement not yet answered: waits for it
    // when `wait`, else only takes what has arrived already (nullopt when
    // it has not). A lost connection answers every pending statement with
    // a PgError whose connectionLost() is true.
    std::optional<Answer> next(bool wait);
    // Leaves pipeline mode once every answer has been taken; the connection
    // then runs statements one at a time again. A lost connection stays in
    // pipeline mode until it is made again (Connection::reconnect), and one
    // that cannot leave it is abandoned.
    void finish();
    bool active() const noexcept { return active_; }

private:
    // Reads what the server sent, waiting for it first when `wait`; false
    // when the connection is lost.
    bool receive(bool wait);
    // Sends what libpq still holds, reading answers meanwhile.
    void flush();
    Answer lostAnswer() const;

    Connection &connection_;
    // The server's names of the statements prepared on this session.
    std::unordered_map<const char *, std::string> prepared_;
    std::uint64_t preparedSession_ = 0;
    std::uint64_t names_ = 0;
    bool active_ = false;
    std::size_t pending_ = 0;
    bool sentSinceWait_ = false;
    // The answer of the oldest statement, as far as it has come in.
    std::optional<Answer> partial_;
};

} // namespace collab::postgres
