// The SQLite wrapper on its own: transactions that roll back unless
// committed, failures that carry the code and message of the moment they
// happened, parameters bound byte for byte.

#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "sqlite/SqliteError.h"
#include "sqlite/Transaction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace collab::sqlite {
namespace {

// Drives Database, Transaction and Query against a fresh on-disk database per test. SetUp makes a
// temporary folder, opens a connection that may create the file, and creates the item table. The
// insert and count helpers go through cached statements, and TearDown drops the connection before
// deleting the folder. The tests cover rollback on any exit without commit, the write lock taken
// at begin, and SqliteError keeping its code and message. They also cover bindings cleared when a
// Query ends, and text, blob and 64-bit integer values coming back unchanged.
constexpr const char *CreateSql = "CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, data BLOB)";
constexpr const char *InsertSql = "INSERT INTO item(name, data) VALUES(?, ?)";
constexpr const char *CountSql = "SELECT count(*) FROM item";
// typeof shows each column's storage class, so a text bind must come back as text and a blob bind
// as blob. The CAST makes length count bytes, since length of a TEXT value counts characters and
// stops at the first NUL.
constexpr const char *ReadSql = "SELECT name, data, length(CAST(name AS BLOB)), typeof(name), typeof(data) "
                                "FROM item WHERE id = ?";

class SqliteWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A file, not :memory:, so that a second connection sees the same
        // database.
        char pattern[] = "/tmp/addresspelgar-sqlite-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place and returns null on failure; a fatal
        // failure in SetUp makes gtest skip the test body.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Held in an optional so the connection opens only once the folder exists, and can be
        // dropped in TearDown before the folder goes.
        db_.emplace(path(), Database::Access::ReadWriteCreate);
        db_->exec(CreateSql);
    }

    void TearDown() override
    {
        db_.reset();
        // The error_code overload of remove_all reports a failed removal instead of throwing from
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path path() const { return folder_ / "wrapper.sqlite"; }
    Database &db() { return *db_; }

    void insert(const std::string &name)
    {
        // Each helper takes the cached statement through a Query, whose end clears the bindings,
        // so calls never see each other's parameters. A step that breaks the UNIQUE name throws
        // SqliteError.
        Query query(db().cached(InsertSql));
        query->bind(1, name);
        query->bindNull(2);
        query->step();
    }

    std::int64_t count()
    {
        Query query(db().cached(CountSql));
        // count(*) always yields exactly one row; EXPECT rather than ASSERT because a fatal
        // assertion cannot return from a function that returns a value.
        EXPECT_TRUE(query->step());
        return query->integer(0);
    }

private:
    std::filesystem::path folder_;
    std::optional<Database> db_;
};

TEST_F(SqliteWrapperTest, TransactionKeepsItsChangesOnlyWhenCommitted)
{
    {
        // Leaving the scope without commit rolls the insert back, so the count stays 0.
        Transaction transaction(db(), Transaction::Kind::Write);
        insert("dropped");
        EXPECT_TRUE(db().inTransaction());
    }
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(count(), 0);

    try {
        Transaction transaction(db(), Transaction::Kind::Write);
        insert("thrown past");
        throw std::runtime_error("a failure half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(count(), 0);

    {
        Transaction transaction(db(), Transaction::Kind::Write);
        insert("kept");
        transaction.commit();
    }
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteWrapperTest, WriteTransactionTakesTheWriteLockWhenItBegins)
{
    Database other(path(), Database::Access::ReadWrite);
    // Kept in an optional so the write transaction can end at the reset below while the test is
    // still running.
    std::optional<Transaction> first(std::in_place, db(), Transaction::Kind::Write);
    // Nothing written yet, but a second writer cannot begin: it would
    // otherwise learn of the conflict only at its first write.
    try {
        Transaction second(other, Transaction::Kind::Write);
        FAIL() << "a second write transaction began";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_BUSY);
    }
    // A reader is not held up.
    Transaction reader(other, Transaction::Kind::Read);
    reader.commit();

    // Ending first without a commit releases the lock, after which the other connection's writer
    // can begin.
    first.reset();
    Transaction second(other, Transaction::Kind::Write);
    second.commit();
}

TEST_F(SqliteWrapperTest, FailureCarriesTheCodeAndMessageOfItsMoment)
{
    insert("taken");
    std::optional<SqliteError> failure;
    try {
        insert("taken");
    } catch (const SqliteError &error) {
        // The copy outlives the catch block, so it can be checked after the connection has moved
        // on.
        failure = error;
    }
    ASSERT_TRUE(failure);
    // Later calls on the connection succeed and change its last message;
    // the exception keeps what was true when it was thrown.
    insert("free");
    EXPECT_EQ(count(), 2);
    // code is the extended result; primaryCode is its low byte, the primary result it refines.
    EXPECT_EQ(failure->code(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(failure->primaryCode(), SQLITE_CONSTRAINT);
    EXPECT_STREQ(failure->what(), "UNIQUE constraint failed: item.name");

    try {
        db().exec("SELECT * FROM missing_table");
        FAIL() << "a query of a missing table ran";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_ERROR);
        EXPECT_STREQ(error.what(), "no such table: missing_table");
    }

    try {
        // Neither the folder none nor the file exists, and ReadOnly does not create, so the open
        // itself throws.
        Database missing(path().parent_path() / "none" / "x.sqlite", Database::Access::ReadOnly);
        FAIL() << "a missing file opened";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_CANTOPEN);
        EXPECT_STREQ(error.what(), "unable to open database file");
    }
}

TEST_F(SqliteWrapperTest, QueryClearsItsBindingsWhenItEnds)
{
    constexpr const char *EchoSql = "SELECT ?";
    {
        Query query(db().cached(EchoSql));
        query->bind(1, std::string_view("first"));
        ASSERT_TRUE(query->step());
        EXPECT_EQ(query->text(0), "first");
    }
    // The same cached statement again, nothing bound: it starts afresh.
    Query again(db().cached(EchoSql));
    ASSERT_TRUE(again->step());
    EXPECT_TRUE(again->isNull(0));
}

// One round-trip case. label names it in test names and output; bytes holds the value, which may
// contain NULs and so is a std::string.
struct BoundText {
    const char *label;
    std::string bytes;
};

// Cases print as their label, not as bytes.
void PrintTo(const BoundText &value, std::ostream *out)
{
    *out << value.label;
}

class BoundTextTest : public SqliteWrapperTest, public ::testing::WithParamInterface<BoundText> {};

TEST_P(BoundTextTest, RoundTripsByteForByteAsTextAndAsBlob)
{
    const std::string &bytes = GetParam().bytes;
    {
        Query query(db().cached(InsertSql));
        // The same bytes go in twice, as TEXT into name and as BLOB into data.
        query->bind(1, bytes);
        query->bindBlob(2, bytes);
        query->step();
    }
    EXPECT_EQ(count(), 1); // one row, never SQL run from the value
    Query read(db().cached(ReadSql));
    read->bind(1, db().lastInsertRowId());
    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->text(0), bytes);
    EXPECT_EQ(read->textView(0), bytes);
    EXPECT_EQ(read->blobView(1), bytes);
    // Byte length, e.g. 4 for the nul_inside case and 100000 for long; without the CAST the
    // nul_inside case would count 1.
    EXPECT_EQ(read->integer(2), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(read->text(3), "text");
    EXPECT_EQ(read->text(4), "blob");
}

// Test names come from the labels, which use only letters and underscores as gtest requires of
// names, rather than from the bytes.
INSTANTIATE_TEST_SUITE_P(
    Values, BoundTextTest,
    ::testing::Values(BoundText{"empty", ""}, BoundText{"nul_inside", std::string("a\0b\0", 4)},
                      BoundText{"sql_quotes", "x'); DROP TABLE item; --"},
                      BoundText{"invalid_utf8", "\xff\xfe\xc3"}, BoundText{"long", std::string(100000, 'q')}),
    [](const ::testing::TestParamInfo<BoundText> &info) { return std::string(info.param.label); });

TEST_F(SqliteWrapperTest, IntegersRoundTripAtTheirLimits)
{
    Query query(db().cached("SELECT ?, ?, ?"));
    query->bind(1, std::numeric_limits<std::int64_t>::min());
    query->bind(2, std::numeric_limits<std::int64_t>::max());
    query->bindNull(3);
    ASSERT_TRUE(query->step());
    EXPECT_EQ(query->integer(0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(query->integer(1), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(query->isNull(2));
    EXPECT_FALSE(query->isNull(0));
    EXPECT_FALSE(query->step());
}

} // namespace
} // namespace collab::sqlite
