#include "Pipeline.h"

#include "Connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <utility>

namespace collab::postgres {

namespace {

// Waits until the connection's socket can be read (or written too, when
// `write`); false when the socket is gone.
bool waitForSocket(pg_conn *conn, bool write)
{
    const int socket = PQsocket(conn);
    if (socket < 0)
        return false;
    pollfd watched{socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    while (poll(&watched, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace

Pipeline::~Pipeline()
{
    // Answers still due are read and dropped, so that the connection is
    // left as it was found; a lost connection has none to give.
    try {
        while (pending_ > 0)
            next(true);
        finish();
    } catch (...) {
    }
}

void Pipeline::send(const char *sql, const Params &params)
{
    pg_conn *conn = connection_.conn_;
    if (!active_) {
        if (PQsetnonblocking(conn, 1) != 0 || PQenterPipelineMode(conn) != 1)
            connection_.fail(nullptr);
        active_ = true;
    }
    if (preparedSession_ != connection_.session()) {
        prepared_.clear(); // a new session knows none
        preparedSession_ = connection_.session();
    }
    auto prepared = prepared_.find(sql);
    if (prepared == prepared_.end()) {
        // A name never used on this session, whatever became of earlier ones.
        std::string name = "pipelined_" + std::to_string(++names_);
        if (PQsendPrepare(conn, name.c_str(), sql, params.count(), params.types()) != 1)
            connection_.fail(nullptr);
        prepared = prepared_.emplace(sql, std::move(name)).first;
    }
    if (PQsendQueryPrepared(conn, prepared->second.c_str(), params.count(), params.values(), params.lengths(),
                            params.formats(), 1) != 1 ||
        PQpipelineSync(conn) != 1)
        connection_.fail(nullptr);
    ++pending_;
    sentSinceWait_ = true;
    flush();
}

void Pipeline::flush()
{
    pg_conn *conn = connection_.conn_;
    for (;;) {
        const int left = PQflush(conn);
        if (left == 0)
            return;
        if (left < 0 || !waitForSocket(conn, true))
            connection_.fail(nullptr);
        // The server may be waiting for us to read before it reads more.
        if (PQconsumeInput(conn) != 1)
            connection_.fail(nullptr);
    }
}

bool Pipeline::receive(bool wait)
{
    pg_conn *conn = connection_.conn_;
    if (wait) {
        // Answers that keep coming for what was sent at once are one round
        // trip's, however many reads they take.
        if (std::exchange(sentSinceWait_, false))
            Connection::countRoundTrip();
        if (!waitForSocket(conn, false))
            return false;
    }
    return PQconsumeInput(conn) == 1;
}

Pipeline::Answer Pipeline::lostAnswer() const
{
    try {
        connection_.fail(nullptr); // describes the lost connection
    } catch (const PgError &error) {
        return Answer{std::nullopt, error};
    }
}

std::optional<Pipeline::Answer> Pipeline::next(bool wait)
{
    if (pending_ == 0)
        return std::nullopt;
    pg_conn *conn = connection_.conn_;
    for (bool received = false;; received = true) {
        if (PQstatus(conn) != CONNECTION_OK) {
            --pending_;
            partial_.reset();
            return lostAnswer();
        }
        // What has arrived, result by result; two ends in a row: nothing more
        // has arrived yet.
        for (bool ended = false; !PQisBusy(conn);) {
            PGresult *result = PQgetResult(conn);
            if (!result) {
                if (std::exchange(ended, true))
                    break;
                continue; // the end of a statement's results; its sync follows
            }
            ended = false;
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                // The statement's transaction has ended: its answer is whole.
                PQclear(result);
                --pending_;
                Answer answer = partial_ ? std::move(*partial_) : Answer{};
                partial_.reset();
                return answer;
            }
            if (!partial_)
                partial_.emplace();
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                partial_->rows.emplace(result);
                continue;
            }
            // A failure of the statement, of its preparation or of its
            // commit; the first one says why. A statement whose preparation
            // failed is prepared again next time.
            prepared_.clear();
            try {
                connection_.fail(result);
            } catch (const PgError &error) {
                if (!partial_->error)
                    partial_->error.emplace(error);
            }
        }
        if (!wait && received)
            return std::nullopt;
        if (!receive(wait)) {
            --pending_;
            partial_.reset();
            return lostAnswer();
        }
    }
}

void Pipeline::finish()
{
    if (!active_ || pending_ > 0)
        return;
    pg_conn *conn = connection_.conn_;
    // A connection that went is left in pipeline mode until it is made
    // again; one that cannot leave it runs nothing more.
    if (PQstatus(conn) == CONNECTION_OK && (PQexitPipelineMode(conn) != 1 || PQsetnonblocking(conn, 0) != 0))
        connection_.abandon();
    active_ = false;
}

} // namespace collab::postgres
