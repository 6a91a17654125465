#include "Transaction.h"

#include "Connection.h"
#include "PgError.h"

namespace collab::postgres {

Transaction::Transaction(Connection &connection, Isolation isolation) : connection_(connection)
{
    connection_.exec(isolation == Isolation::Serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                                          : "BEGIN ISOLATION LEVEL READ COMMITTED");
    open_ = true;
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        connection_.exec("ROLLBACK");
    } catch (const PgError &) {
        // A lost connection has rolled back on the server already.
    }
}

void Transaction::commit()
{
    // The server would answer COMMIT with a silent rollback.
    if (connection_.transactionFailed())
        throw PgError("25P02", "an earlier statement failed, so the transaction was rolled back", false);
    open_ = false;
    connection_.exec("COMMIT");
}

} // namespace collab::postgres
