// The libpq wrapper on its own, against a database of the private cluster:
// transactions that roll back unless committed, failures that carry the
// SQLSTATE and message of the moment they happened, parameters always bound.

#include "TestCluster.h"
#include "postgres/Connection.h"
#include "postgres/CopyIn.h"
#include "postgres/Params.h"
#include "postgres/PgError.h"
#include "postgres/Result.h"
#include "postgres/Transaction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace collab::postgres {
namespace {

using tests::TestCluster;

// The name column is unique, so inserting one name twice fails with a unique violation. The
// failure tests rely on this, and on PostgreSQL's default constraint name item_name_key.
constexpr const char *CreateSql = "CREATE TABLE item(id bigserial PRIMARY KEY, name bytea NOT NULL UNIQUE)";
constexpr const char *InsertSql = "INSERT INTO item(name) VALUES ($1) RETURNING id";
constexpr const char *CountSql = "SELECT count(*) FROM item";

// Each test gets a database of its own from the cluster, with the item table already made, and the
// database is dropped afterwards. Tests are skipped when no cluster is given, or fail instead when
// one is required.
class PostgresWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestCluster::given()) {
            // FAIL() returns from SetUp, so a required but missing cluster fails the test rather
            // than skipping it.
            if (TestCluster::required())
                FAIL() << TestCluster::missing();
            GTEST_SKIP() << TestCluster::missing();
        }
        // database_ stays empty in a skipped test, so TearDown then drops nothing.
        database_ = TestCluster::createDatabase();
        connection_.emplace(TestCluster::uri(database_));
        connection_->script(CreateSql);
    }

    void TearDown() override
    {
        // The connection is closed before the drop because PostgreSQL will not drop a database
        // while a session is connected to it.
        connection_.reset();
        if (!database_.empty())
            TestCluster::dropDatabase(database_);
    }

    // This is only valid after SetUp has made the connection, so it cannot be used in a skipped
    // test.
    Connection &connection() { return *connection_; }

    void insert(const std::string &name) { connection().exec(InsertSql, Params().bytes(name)); }
    std::int64_t count() { return connection().exec(CountSql).integer(0, 0); }

    // database_ is left visible to the tests so they can connect an admin session to it or name a
    // database that does not exist.
    std::string database_;

private:
    // The connection is held in an optional so it can be made once the database exists and ended
    // before the database goes.
    std::optional<Connection> connection_;
};

// A transaction can leave its scope in three ways: without a commit, by an exception, or after a
// commit. Only the last keeps its row.
TEST_F(PostgresWrapperTest, TransactionKeepsItsChangesOnlyWhenCommitted)
{
    {
        Transaction transaction(connection());
        insert("dropped");
        EXPECT_TRUE(connection().inTransaction());
    }
    EXPECT_FALSE(connection().inTransaction());
    EXPECT_EQ(count(), 0);

    // The exception unwinds through the Transaction's destructor, and the count of 0 shows that
    // the destructor rolled the insert back.
    try {
        Transaction transaction(connection());
        insert("thrown past");
        throw std::runtime_error("a failure half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(count(), 0);

    {
        Transaction transaction(connection());
        insert("kept");
        transaction.commit();
    }
    EXPECT_FALSE(connection().inTransaction());
    EXPECT_EQ(count(), 1);
}

// Each Transaction in the loop ends at the end of its iteration without a commit, so the next one
// can begin. The last check shows that serializable is the default.
TEST_F(PostgresWrapperTest, TransactionRunsAtTheIsolationAsked)
{
    const std::pair<Transaction::Isolation, const char *> cases[] = {
        {Transaction::Isolation::Serializable, "serializable"},
        {Transaction::Isolation::ReadCommitted, "read committed"},
    };
    for (const auto &[isolation, shown] : cases) {
        SCOPED_TRACE(shown);
        Transaction transaction(connection(), isolation);
        EXPECT_EQ(connection().exec("SHOW transaction_isolation").bytes(0, 0), shown);
    }
    Transaction byDefault(connection());
    EXPECT_EQ(connection().exec("SHOW transaction_isolation").bytes(0, 0), "serializable");
}

TEST_F(PostgresWrapperTest, CommitAfterAFailedStatementFailsAndKeepsNothing)
{
    Transaction transaction(connection());
    insert("first");
    // The repeated name breaks the unique constraint, which marks the whole transaction as failed.
    EXPECT_THROW(insert("first"), PgError);
    EXPECT_TRUE(connection().transactionFailed());
    // The server would take COMMIT here as a rollback without a word.
    try {
        transaction.commit();
        FAIL() << "a failed transaction committed";
    } catch (const PgError &error) {
        EXPECT_EQ(error.sqlState(), "25P02");
    }
    // PostgreSQL refuses every statement in an aborted transaction until a ROLLBACK, so count
    // could not run before this line.
    connection().exec("ROLLBACK");
    EXPECT_EQ(count(), 0);
}

// The error is copied out, then another statement succeeds, and only after that is the copy
// inspected. This shows the error keeps its own SQLSTATE and message rather than the connection's
// latest.
TEST_F(PostgresWrapperTest, FailureCarriesTheStateAndMessageOfItsMoment)
{
    insert("taken");
    std::optional<PgError> failure;
    try {
        insert("taken");
    } catch (const PgError &error) {
        failure = error;
    }
    ASSERT_TRUE(failure);
    insert("free"); // the connection goes on
    EXPECT_EQ(count(), 2);
    // 23505 is PostgreSQL's unique_violation.
    EXPECT_EQ(failure->sqlState(), "23505");
    EXPECT_STREQ(failure->what(), "duplicate key value violates unique constraint \"item_name_key\"");
    EXPECT_FALSE(failure->connectionLost());
    EXPECT_FALSE(failure->retryable());

    // A failure while connecting carries no SQLSTATE, and the wrapper counts it as a lost
    // connection.
    try {
        Connection missing(TestCluster::uri(database_ + "_missing"));
        FAIL() << "a connection to a missing database was made";
    } catch (const PgError &error) {
        EXPECT_EQ(error.sqlState(), "");
        EXPECT_TRUE(error.connectionLost());
        EXPECT_NE(std::string(error.what()).find("database \"" + database_ + "_missing\" does not exist"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(PostgresWrapperTest, LostConnectionIsReportedAndCanBeMadeAgain)
{
    // A second session ends this connection's backend by its pid.
    const std::int64_t pid = connection().exec("SELECT pg_backend_pid()").integer(0, 0);
    Connection admin(TestCluster::uri(database_));
    admin.exec("SELECT pg_terminate_backend($1::integer)", Params().int64(pid));
    try {
        count();
        FAIL() << "a statement ran on a terminated connection";
    } catch (const PgError &error) {
        EXPECT_TRUE(error.connectionLost());
    }
    EXPECT_FALSE(connection().connected());
    ASSERT_TRUE(connection().reconnect());
    // After the reconnect a different backend serves the connection, but the database and its
    // table are the same ones.
    EXPECT_NE(connection().exec("SELECT pg_backend_pid()").integer(0, 0), pid);
    EXPECT_EQ(count(), 0);
}

// The label names the test case and is what gets printed; the bytes are what gets bound and read
// back.
struct BoundBytes {
    const char *label;
    std::string bytes;
};

// Cases print as their label, not as bytes.
void PrintTo(const BoundBytes &value, std::ostream *out)
{
    *out << value.label;
}

// This reuses the fixture, so every byte case runs against a fresh database and an empty table.
class BoundBytesTest : public PostgresWrapperTest, public ::testing::WithParamInterface<BoundBytes> {};

TEST_P(BoundBytesTest, RoundTripAsTheyWere)
{
    const std::string &bytes = GetParam().bytes;
    const Result inserted = connection().exec(InsertSql, Params().bytes(bytes));
    EXPECT_EQ(count(), 1); // one row, never SQL run from the value
    // The row is looked up by the id that INSERT ... RETURNING gave back. length(name) is computed
    // by the server, so it checks the stored size: the nul_inside case must read 4.
    const Result read = connection().exec("SELECT name, length(name) FROM item WHERE id = $1",
                                          Params().int64(inserted.integer(0, 0)));
    ASSERT_EQ(read.rows(), 1);
    EXPECT_EQ(read.bytes(0, 0), bytes);
    EXPECT_EQ(read.view(0, 0), bytes);
    EXPECT_EQ(read.integer(0, 1), static_cast<std::int64_t>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Values, BoundBytesTest,
    ::testing::Values(BoundBytes{"empty", ""}, BoundBytes{"nul_inside", std::string("a\0b\0", 4)},
                      BoundBytes{"sql_quotes", "x'); DROP TABLE item; --"},
                      BoundBytes{"invalid_utf8", "\xff\xfe\xc3"}, BoundBytes{"long", std::string(100000, 'q')}),
    [](const ::testing::TestParamInfo<BoundBytes> &info) { return std::string(info.param.label); });

// These cover the extremes of both integer widths, non-ASCII text and a NULL, all in one
// statement.
TEST_F(PostgresWrapperTest, IntegersTextAndNullBindInBinary)
{
    Params params;
    params.int64(std::numeric_limits<std::int64_t>::min())
        .int64(std::numeric_limits<std::int64_t>::max())
        .int32(std::numeric_limits<std::int32_t>::min())
        .text("r\xc3\xb4le")
        .null();
    const Result row =
        connection().exec("SELECT $1::bigint, $2::bigint, $3::integer, $4::text, $5::bigint, true", params);
    ASSERT_EQ(row.rows(), 1);
    EXPECT_EQ(row.integer(0, 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(row.integer(0, 1), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(row.integer(0, 2), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(row.bytes(0, 3), "r\xc3\xb4le");
    EXPECT_TRUE(row.isNull(0, 4));
    // A NULL reads as 0 through integer(), so only isNull() can tell it apart from a real 0.
    EXPECT_EQ(row.integer(0, 4), 0);
    EXPECT_EQ(row.integer(0, 5), 1);
}

// $1 is used three times over the same array. The empty array in $3 must give a cardinality of 0.
TEST_F(PostgresWrapperTest, ArraysBindInBinaryElementByElement)
{
    constexpr std::int64_t Least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int32_t Most = std::numeric_limits<std::int32_t>::max();
    const Result numbers = connection().exec(
        "SELECT ($1::bigint[])[1], ($1::bigint[])[3], cardinality($1::bigint[]), ($2::integer[])[1], "
        "cardinality($3::bigint[])",
        Params().int64s({Least, 0, 7}).int32s({Most}).int64s({}));
    ASSERT_EQ(numbers.rows(), 1);
    EXPECT_EQ(numbers.integer(0, 0), Least);
    EXPECT_EQ(numbers.integer(0, 1), 7);
    EXPECT_EQ(numbers.integer(0, 2), 3);
    EXPECT_EQ(numbers.integer(0, 3), Most);
    EXPECT_EQ(numbers.integer(0, 4), 0);

    // The elements are an empty string, an embedded NUL, characters that the text array format
    // would have to escape, and a long element. Ordering by ordinality keeps the order in which
    // they were bound.
    const std::vector<std::string> bytes{"", std::string("a\0b", 3), "x'}\\\"", std::string(70000, 'q')};
    const Result elements =
        connection().exec("SELECT b FROM unnest($1::bytea[]) WITH ORDINALITY AS u(b, o) ORDER BY o",
                          Params().byteStrings(bytes));
    ASSERT_EQ(elements.rows(), int(bytes.size()));
    for (int row = 0; row < elements.rows(); ++row)
        EXPECT_EQ(elements.bytes(row, 0), bytes[std::size_t(row)]) << "element " << row;
}

// A table of every type a copy sends, for the copy tests.
constexpr const char *CreateCopiedSql =
    "CREATE TABLE copied(id bigint GENERATED ALWAYS AS IDENTITY, big bigint, small integer, name bytea, "
    "label text, CHECK (name <> 'refused'))";
// id is an identity column and is left out of the column list, so the server numbers the rows in
// the order they arrive.
constexpr const char *CopySql = "COPY copied(big, small, name, label) FROM STDIN (FORMAT binary)";
constexpr const char *CopiedSql = "SELECT id, big, small, name, label FROM copied ORDER BY id";

TEST_F(PostgresWrapperTest, CopyStreamsRowsAsTheyWereInTheirOrder)
{
    connection().script(CreateCopiedSql);
    // Enough rows to go out in several chunks.
    constexpr int Many = 30000;
    const std::string nul("n\0ul", 5);
    const std::uint64_t before = Connection::roundTrips();
    {
        CopyIn copy(connection(), CopySql);
        // row(4) begins a row of four values, one for each column named in CopySql.
        copy.row(4)
            .int64(std::numeric_limits<std::int64_t>::min())
            .int32(std::numeric_limits<std::int32_t>::min())
            .bytes(nul)
            .bytes("r\xc3\xb4le");
        // This row has a NULL name and an empty, non-NULL label, and the later checks tell these
        // two apart.
        copy.row(4).int64(std::numeric_limits<std::int64_t>::max()).int32(-1).null().bytes("");
        // Copied row n has big and small equal to n, a 40-letter name cycling through a to z, and
        // a NULL label.
        for (int row = 0; row < Many; ++row)
            copy.row(4).int64(row).int32(row).bytes(std::string(40, 'a' + row % 26)).null();
        // finish() gives the number of rows copied, here 30002.
        EXPECT_EQ(copy.finish(), Many + 2);
    }
    EXPECT_LE(Connection::roundTrips() - before, 2u); // the COPY and its end
    EXPECT_FALSE(connection().inTransaction());

    const Result rows = connection().exec(CopiedSql);
    ASSERT_EQ(rows.rows(), Many + 2);
    EXPECT_EQ(rows.integer(0, 1), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(rows.integer(0, 2), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(rows.bytes(0, 3), nul);
    EXPECT_EQ(rows.bytes(0, 4), "r\xc3\xb4le");
    EXPECT_EQ(rows.integer(1, 1), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rows.integer(1, 2), -1);
    EXPECT_TRUE(rows.isNull(1, 3));
    EXPECT_FALSE(rows.isNull(1, 4));
    EXPECT_EQ(rows.bytes(1, 4), "");
    // Ids in the order sent.
    for (int row = 2; row < Many + 2; row += 997) {
        EXPECT_EQ(rows.integer(row, 0), row + 1);
        EXPECT_EQ(rows.integer(row, 1), row - 2);
        EXPECT_EQ(rows.bytes(row, 3), std::string(40, 'a' + (row - 2) % 26));
        EXPECT_TRUE(rows.isNull(row, 4));
    }
}

// Inside a transaction, a copied row that the CHECK refuses fails the copy. It also takes the
// earlier insert down with it, as the counts of 0 at the end show.
TEST_F(PostgresWrapperTest, FailedCopyKeepsNoRowAndFailsItsTransaction)
{
    connection().script(CreateCopiedSql);
    {
        Transaction transaction(connection());
        insert("before");
        CopyIn copy(connection(), CopySql);
        copy.row(4).int64(1).int32(1).bytes("kept?").null();
        copy.row(4).int64(2).int32(2).bytes("refused").null();
        try {
            copy.finish();
            FAIL() << "a row the table refuses was copied";
        } catch (const PgError &error) {
            EXPECT_EQ(error.sqlState(), "23514");
            EXPECT_FALSE(error.connectionLost());
        }
        EXPECT_TRUE(connection().transactionFailed());
        EXPECT_THROW(transaction.commit(), PgError);
    }
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(connection().exec("SELECT count(*) FROM copied").integer(0, 0), 0);

    // Outside a transaction the copy is one of its own. The server refuses
    // the first row while many more chunks still follow it.
    {
        CopyIn copy(connection(), CopySql);
        try {
            copy.row(4).int64(1).int32(1).bytes("refused").null();
            for (int row = 0; row < 200000; ++row)
                copy.row(4).int64(row).int32(row).bytes("after the refused row").null();
            copy.finish();
            FAIL() << "a row the table refuses was copied";
        } catch (const PgError &error) {
            EXPECT_EQ(error.sqlState(), "23514");
        }
        // Once it has failed, the copy refuses any further row.
        EXPECT_THROW(copy.row(4), PgError); // ended
    }
    EXPECT_FALSE(connection().inTransaction());
    EXPECT_EQ(connection().exec("SELECT count(*) FROM copied").integer(0, 0), 0);
}

// A copy that is destroyed without finish() keeps none of its rows and leaves the connection ready
// for ordinary statements.
TEST_F(PostgresWrapperTest, AbandonedCopyKeepsNoRowAndFreesTheConnection)
{
    connection().script(CreateCopiedSql);
    {
        CopyIn copy(connection(), CopySql);
        for (int row = 0; row < 50000; ++row) // past the first chunk sent
            copy.row(4).int64(row).int32(row).bytes("abandoned").null();
    }
    EXPECT_EQ(connection().exec("SELECT count(*) FROM copied").integer(0, 0), 0);
    insert("next"); // the connection serves statements again
    EXPECT_EQ(count(), 1);

    // A COPY the server refuses to start fails at once.
    try {
        // 42P01 is undefined_table, and it is thrown by the constructor.
        CopyIn copy(connection(), "COPY missing(name) FROM STDIN (FORMAT binary)");
        FAIL() << "a copy into a missing table started";
    } catch (const PgError &error) {
        EXPECT_EQ(error.sqlState(), "42P01");
    }
    // The count is still 1, which shows the failed start neither changed the table nor broke the
    // connection.
    EXPECT_EQ(count(), 1);
}

} // namespace
} // namespace collab::postgres
