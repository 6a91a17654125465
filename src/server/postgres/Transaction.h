#pragma once

namespace collab::postgres {

class Connection;

// A transaction that rolls back unless committed. SERIALIZABLE by default:
// a check followed by a change (a name not taken yet) holds against other
// programs' changes; the server aborts one of two conflicting transactions
// with 40001, which the caller runs again. (A read of several rows needs
// none: each read is one statement, which sees one snapshot.) READ
// COMMITTED for a transaction that locks the rows it changes first (SELECT
// ... FOR UPDATE) and so waits for other changes instead of failing.
//
// The constructor and commit() throw PgError; the destructor never throws.
class Transaction {
public:
    enum class Isolation { Serializable, ReadCommitted };

    explicit Transaction(Connection &connection, Isolation isolation = Isolation::Serializable);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Connection &connection_;
    bool open_ = false;
};

} // namespace collab::postgres
