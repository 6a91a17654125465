#include "PostgresBackend.h"

#include "PostgresBookReader.h"
#include "PostgresFailures.h"
#include "PostgresSchema.h"
#include "postgres/Connection.h"
#include "postgres/PgError.h"
#include "postgres/Pipeline.h"
#include "postgres/Transaction.h"
#include "store/ChangeCounters.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include <chrono>
#include <limits>
#include <optional>
#include <utility>
#include <random>
#include <thread>

namespace collab::backend {

using namespace store;

namespace {

using namespace texts;
using postgres::Params;
using postgres::PgError;
using postgres::Result;
using postgres::Transaction;

// Enough for a busy store; each try waits a little longer, at random so
// that the programs that collided do not collide again.
constexpr int MaxAttempts = 12;

// Durable at commit whatever the server's default; our tables before any
// other schema; a lock another connection holds is waited for briefly, and
// then the call fails (the store is busy) rather than hang.
constexpr const char *SessionSql =
    "SET synchronous_commit = on; SET search_path = addresspelgar; SET lock_timeout = '3s'";
constexpr const char *ReadOnlySql = "SET default_transaction_read_only = on";
// Inside a user command the changes commit without waiting for the disk;
// its end commits one row that does wait, and so waits for all of them
// (the log is flushed in order). Outside a command every commit waits.
constexpr const char *DeferSyncsSql = "SET synchronous_commit = off";
constexpr const char *SyncEachSql = "SET synchronous_commit = on";
// One transaction: the setting holds for its commit only, and the session
// goes on without waiting, until a change outside a command (commitAsCommandWants).
constexpr const char *EndCommandSql = "SET LOCAL synchronous_commit = on; SELECT end_command()";

constexpr const char *LoginSql = "SELECT id, user_id, name, first_name, last_name, email FROM login()";
constexpr const char *AddPersonSql =
    "INSERT INTO person(role, name, first_name, last_name, email) VALUES ($1, $2, $3, $4, $5) "
    "ON CONFLICT (role) DO NOTHING";
constexpr const char *CreateAccountSql =
    "SELECT id, user_id, name, first_name, last_name, email FROM create_account($1)";
constexpr const char *OwnAccountSql =
    "SELECT id, user_id, name, first_name, last_name, email FROM account WHERE user_id = session_user::text";
constexpr const char *AccountByUserSql =
    "SELECT id, user_id, name, first_name, last_name, email FROM account WHERE user_id = $1";
constexpr const char *IsPersonSql = "SELECT 1 FROM person WHERE role = session_user::text";
constexpr const char *AccountsSql = "SELECT id, user_id, name, first_name, last_name, email FROM account ORDER BY id";

constexpr const char *BooksSql =
    "SELECT id, kind, name FROM book WHERE account_id IS NULL OR account_id = $1 ORDER BY kind <> 2, id";
constexpr const char *BookSql = "SELECT id, kind, name, account_id FROM book WHERE id = $1";
constexpr const char *BookNameTakenSql =
    "SELECT 1 FROM book WHERE (account_id = $1 OR account_id IS NULL) AND name = $2";
constexpr const char *InsertBookSql = "INSERT INTO book(account_id, kind, name) VALUES ($1, 1, $2) RETURNING id";
constexpr const char *DeleteBookSql = "SELECT book_kind, deleted, entry_id FROM remove_book($1)";

// The book, its entries and their fields in one statement: one snapshot, one
// round trip, a row per entry with its fields' packs joined in it (each
// field keeps its pack, see PostgresSchema; unpackFields puts them in id
// order: sorting each entry's few fields on the server cost a third of the
// read), for a book of fewer entries than $2; for a larger one only
// its entry count (one row, with a NULL entry id), so that it is read while
// it is walked (PostgresBookReader). The first column is the count, the
// last the book's version as of the same snapshot. No row: the book is gone;
// a NULL entry id: it has no entries, or is read apart. The entries' branch
// is gated by the count alone (a filter the server checks once), so that
// for a large book the server never joins the fields: a join filter on the
// count left it scanning every field of the store first.
constexpr const char *EntriesSql =
    "WITH n AS (SELECT count(*) AS entries, book_version($1) AS version FROM entry WHERE book_id = $1) "
    "SELECT n.entries, NULL::bigint, NULL::bytea, NULL::bytea, n.version FROM book b CROSS JOIN n "
    "WHERE b.id = $1 AND (n.entries = 0 OR n.entries >= $2) "
    "UNION ALL "
    "SELECT n.entries, e.id, e.display_name, string_agg(f.packed, ''::bytea), n.version "
    "FROM book b CROSS JOIN n JOIN entry e ON e.book_id = b.id LEFT JOIN field f ON f.entry_id = e.id "
    "WHERE b.id = $1 AND (SELECT entries FROM n) < $2 GROUP BY n.entries, n.version, e.id "
    "ORDER BY 2";
// The book's version alone; NULL: the book is gone (or not the caller's).
constexpr const char *BookVersionSql = "SELECT book_version($1)";
constexpr const char *EntrySql =
    "SELECT e.display_name, f.id, f.name, f.type, f.value FROM entry e LEFT JOIN field f ON f.entry_id = e.id "
    "WHERE e.id = $1 ORDER BY f.id";
// Changes to one row are one statement each, check and change together:
// one round trip, committed on its own. No row: the target is gone (or
// another account's); a NULL id: it is in the system address book (kind 2),
// or (for an update or delete) it went meanwhile. The third column, when
// there is one, is the book or entry the change touched; a change of an
// entry's field answers the entry's book too (the fourth), whose version it
// moved.
constexpr const char *AddEntrySql =
    "WITH b AS (SELECT id, kind, account_id FROM book WHERE id = $1), "
    "i AS (INSERT INTO entry(book_id, owner_id, display_name) "
    "SELECT id, account_id, $2 FROM b WHERE kind <> 2 RETURNING id) "
    "SELECT b.kind, (SELECT id FROM i) FROM b";
// Deletes run in the store's functions, which check what the role may
// delete (a person has no DELETE right: see PostgresSchema).
constexpr const char *DeleteEntrySql = "SELECT book_kind, deleted_id, book_id FROM delete_entry($1)";
constexpr const char *AddFieldSql =
    "WITH t AS (SELECT e.id, e.owner_id, e.book_id, b.kind FROM entry e JOIN book b ON b.id = e.book_id "
    "WHERE e.id = $1), "
    "i AS (INSERT INTO field(entry_id, owner_id, name, type, value) "
    "SELECT id, owner_id, $2, $3, $4 FROM t WHERE kind <> 2 RETURNING id) "
    "SELECT t.kind, (SELECT id FROM i), t.id, t.book_id FROM t";
constexpr const char *SetFieldSql =
    "WITH t AS (SELECT f.id, f.entry_id, e.book_id, b.kind FROM field f JOIN entry e ON e.id = f.entry_id "
    "JOIN book b ON b.id = e.book_id WHERE f.id = $2), "
    "u AS (UPDATE field SET value = $1 WHERE id = (SELECT id FROM t WHERE kind <> 2) RETURNING id) "
    "SELECT t.kind, (SELECT id FROM u), t.entry_id, t.book_id FROM t";
constexpr const char *DeleteFieldSql = "SELECT book_kind, deleted_id, entry_id, book_id FROM delete_field($1)";

constexpr const char *FieldSql = "SELECT id, name, type, value FROM field WHERE id = $1";

constexpr const char *DefinitionsSql = "SELECT d.id, d.name, d.type FROM book b "
                                       "LEFT JOIN definition d ON d.book_id = b.id WHERE b.id = $1 ORDER BY d.id";
constexpr const char *DefinitionSql = "SELECT id, name, type FROM definition WHERE id = $1";
// A name the book defines already (ASCII case ignored, as field names are
// matched) is the store's unique index's to find: the insert then does
// nothing, and the answer has no id.
constexpr const char *AddDefinitionSql =
    "WITH b AS (SELECT id, kind, account_id FROM book WHERE id = $1), "
    "i AS (INSERT INTO definition(book_id, owner_id, name, type) "
    "SELECT id, account_id, $2, $3 FROM b WHERE kind <> 2 ON CONFLICT DO NOTHING RETURNING id) "
    "SELECT b.kind, (SELECT id FROM i) FROM b";

void pause(int attempt)
{
    static thread_local std::minstd_rand random(std::random_device{}());
    const int most = 2 << std::min(attempt, 8); // up to half a second
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % most));
}

std::int32_t int32(const Result &rows, int row, int column)
{
    return static_cast<std::int32_t>(rows.integer(row, column));
}

AccountRecord accountRow(const Result &rows, int row)
{
    return AccountRecord{rows.integer(row, 0), UserIdentity{rows.bytes(row, 1), rows.bytes(row, 2), rows.bytes(row, 3),
                                                            rows.bytes(row, 4), rows.bytes(row, 5)}};
}

// The answer of a one-statement change (see AddEntrySql): the id it made or
// touched, the book or entry it touched, and for a field's change the
// entry's book.
struct Changed {
    std::int64_t id = 0;
    std::int64_t touched = 0;
    std::int64_t book = 0;
};

Changed changed(const Result &rows, const char *gone, const char *refusal)
{
    if (rows.rows() == 0)
        throw StoreError(gone);
    if (rows.isNull(0, 1))
        throw StoreError(static_cast<BookKind>(rows.integer(0, 0)) == BookKind::System ? refusal : gone);
    // A column the statement does not have reads as NULL, and so as 0.
    return Changed{rows.integer(0, 1), rows.integer(0, 2), rows.integer(0, 3)};
}

// Said of a change that failed on its own, whose answer came after later
// calls returned.
constexpr const char *SentEarlier = " (a change made earlier in this command, whose answer came later)";
// Said of a group of such changes that the server failed as one.
constexpr const char *SentTogether =
    " (changes made earlier in this command, sent together, whose answer came later)";

// Groups of field changes on their way at once, at most: enough to keep the
// server busy while the next is made, few enough that not many changes are
// in doubt should the connection go.
constexpr std::size_t MaxGroupsOnTheirWay = 4;

// Why changes sent were not answered: no words of the library's, whose
// failure texts speak of its own state.
std::string lostWhileSent(const char *action)
{
    return std::string("Cannot ") + action +
           ": the connection to the database server was lost while changes of this command were on their way";
}

std::string counted(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + (count == 1 ? one : many);
}

// What became of a command's changes of fields, as far as it is known.
std::string tallyText(std::size_t made, std::size_t notMade, std::size_t unknown, bool ownIncluded)
{
    std::string text = "This command asked for " + counted(made + notMade + unknown, " change", " changes") +
                       " of fields" + (ownIncluded ? ", this call's the last of them: " : " before this call, which made none: ");
    text += counted(made, " was made", " were made");
    text += (unknown ? ", " : " and ") + counted(notMade, " was not made", " were not made");
    if (unknown)
        text += " and " + counted(unknown, " was sent but its answer lost, so it may or may not have been made",
                                  " were sent but their answers lost, so they may or may not have been made");
    return text;
}

// Said of a failed change sent in a batch (a whole command), which the
// failure undoes.
constexpr const char *SentInBatch = "; none of the command's changes is kept";

// Runs a one-statement insert whose parent may go while it runs: the
// foreign key then fails (23503), which means the same as finding it gone.
template <typename Run>
Result inserting(Run &&run, const char *sql, const Params &params, const char *gone)
{
    try {
        return run(sql, params);
    } catch (const PgError &error) {
        if (error.sqlState() == "23503")
            throw StoreError(gone);
        throw;
    }
}

} // namespace

PostgresBackend::PostgresBackend(const StoreOptions &options)
    : forOthersAsked_(options.forOthers), readOnly_(options.readOnly), setting_(options.path.string()),
      streamed_(options.streamedReads)
{
    const std::string setting = options.path.string();
    try {
        connection_ = std::make_unique<postgres::Connection>(setting);
    } catch (const PgError &error) {
        throw StoreError("Cannot open the address book store on the database server: cannot connect (" +
                         std::string(error.what()) + ")" + connectFailureHint(error.what()));
    }
    location_ = connection_->location();
    pipeline_ = std::make_unique<postgres::Pipeline>(*connection_);
    const std::string prefix = "Cannot open the address book store " + inQuotes(location_) + ": ";
    try {
        prepareSession(); // first: opening waits for locks as every call does
        systemBookId_ = PostgresSchema::open(*connection_);
        administers_ = PostgresSchema::administers(*connection_);
        forOthers_ = administers_ && forOthersAsked_;
    } catch (const PgError &error) {
        throw StoreError(prefix + explain(error));
    } catch (const StoreError &error) {
        throw StoreError(prefix + error.what());
    }
    // A person's session reads its books next: the large books' reader
    // connects meanwhile, on its own thread. The administrator's loads and
    // copies do not walk books.
    if (!forOthers_) {
        reader_ = std::make_unique<PostgresBookReader>(setting_);
        reader_->connectEarly();
    }
}

PostgresBackend::~PostgresBackend()
{
    // Changes a command still holds go out, and their answers are awaited,
    // before the connection closes.
    takeAnswers(true);
}

Migration PostgresBackend::migrate(const std::string &uri)
{
    postgres::Connection connection(uri);
    return Migration{PostgresSchema::migrate(connection), PostgresSchema::Version};
}

void PostgresBackend::prepareSession()
{
    connection_->script(SessionSql);
    if (readOnly_)
        connection_->script(ReadOnlySql);
}

void PostgresBackend::requireConnection(const char *action)
{
    if (connection_->connected())
        return;
    // A new session commits synchronously again; what the command committed
    // before on the old one may not have reached the disk, should the server
    // have stopped.
    syncsDeferred_ = false;
    if (std::exchange(unsynced_, false))
        unsyncedLost_ = true;
    // A change whose answer the old connection lost may have been made.
    newEra();
    if (connection_->reconnect()) {
        try {
            prepareSession();
            return;
        } catch (const PgError &) {
            // Reported below.
        }
    }
    throw StoreError(std::string("Cannot ") + action +
                     ": the connection to the database server was lost and could not be made again just now; "
                     "the next call tries again");
}

std::string PostgresBackend::failure(const char *action, const PgError &error, bool committing)
{
    std::string text = std::string("Cannot ") + action + ": " + explainInOpenStore(error);
    if (!error.connectionLost())
        return text;
    if (committing)
        text += "; it was lost while the change was being saved, so the change may or may not have been saved";
    // requireConnection makes it again.
    return text + "; the next call connects again";
}

template <typename Work>
auto PostgresBackend::read(const char *action, Work &&work)
{
    try {
        settleSent();
        if (!batch_)
            requireConnection(action);
        return work();
    } catch (const PgError &error) {
        if (batch_)
            batchFailed_ = true;
        throw StoreError(failure(action, error, false));
    }
}

template <typename Work>
auto PostgresBackend::write(const char *action, Work &&work, Scope scope)
{
    if (batch_) {
        if (batchFailed_)
            throw StoreError(std::string("Cannot ") + action + ": " + BatchUndone);
        try {
            // A statement of its own goes behind the field changes on their
            // way (run()); anything else waits for their answers first.
            if (scope != Scope::Statement)
                settleSent();
            // Seen by this connection's objects at once, as the transaction
            // shows it; an undone batch moves every counter.
            return committed(work, [] {});
        } catch (const PgError &error) {
            // The server aborted the transaction: the batch is lost.
            batchFailed_ = true;
            throw StoreError(failure(action, error, false));
        } catch (...) {
            batchFailed_ = batchFailed_ || connection_->transactionFailed();
            throw;
        }
    }
    settleSent();
    for (int attempt = 1;; ++attempt) {
        // A statement of its own commits as it ends.
        bool committing = scope == Scope::Statement;
        try {
            requireConnection(action);
            commitAsCommandWants();
            std::optional<Transaction> transaction;
            if (scope != Scope::Statement)
                transaction.emplace(*connection_, Transaction::Isolation::Serializable);
            return committed(work, [&] {
                committing = true;
                if (transaction)
                    transaction->commit();
                unsynced_ = unsynced_ || syncsDeferred_;
            });
        } catch (const PgError &error) {
            if (error.retryable() && attempt < MaxAttempts) {
                pause(attempt);
                continue;
            }
            if (error.connectionLost())
                newEra(); // the change may have been made
            throw StoreError(failure(action, error, committing));
        }
    }
}

void PostgresBackend::commitAsCommandWants()
{
    if (syncsDeferred_ == inCommand_)
        return;
    connection_->script(inCommand_ ? DeferSyncsSql : SyncEachSql);
    syncsDeferred_ = inCommand_;
}

void PostgresBackend::commandBegan()
{
    inCommand_ = true;
    unsynced_ = false;
    unsyncedLost_ = false;
    tally_ = SentTally{};
}

void PostgresBackend::commandEnded()
{
    if (!std::exchange(inCommand_, false))
        return;
    takeAnswers(true);
    std::string problems;
    try {
        reportSentFailure();
    } catch (const StoreError &error) {
        problems = error.what();
    }
    // Not all of a command whose changes were not all made is "made".
    const bool reported = !problems.empty();
    const bool partly = tally_.notMade + tally_.unknown > 0;
    const auto notDurable = [&](const std::string &why) {
        problems += reported ? "; what it made may be lost if the computer stops: " + why
                    : partly ? "What this command made may be lost if the computer stops: " + why
                             : std::string(CommandNotDurable) + why;
    };
    const bool unsynced = std::exchange(unsynced_, false);
    bool lost = std::exchange(unsyncedLost_, false);
    // Nothing runs on a connection that went: it may be left in pipeline
    // mode, and is made again at the next call.
    if (syncsDeferred_ && unsynced && !connection_->connected()) {
        lost = true;
    } else if (syncsDeferred_ && unsynced) {
        try {
            connection_->script(EndCommandSql);
        } catch (const PgError &error) {
            if (error.connectionLost())
                lost = true;
            else if (!lost)
                notDurable(explainInOpenStore(error));
        }
    }
    if (lost)
        notDurable("the connection to the database server was lost while the command ran");
    if (!problems.empty())
        throw StoreError(problems);
}

bool PostgresBackend::sendsWithoutWaiting() const noexcept
{
    return inCommand_ && !readOnly_ && !forOthers_;
}

Result PostgresBackend::run(const char *sql, const Params &params, bool independent)
{
    if (!batch_ || ((!making_ || independent) && !pipeline_->active()))
        return connection_->exec(sql, params);
    // In a batch the statement goes behind the field changes on their way:
    // their answers and its own come in one round trip. One that no change
    // waiting here can depend on (a new entry) leaves the group being made
    // to fill further, unless answers are on their way anyway (the group
    // then goes first, as their answers are taken in order).
    sendGroup();
    reportSentFailure();
    if (!pipeline_->active())
        return connection_->exec(sql, params);
    try {
        pipeline_->send(sql, params);
    } catch (const PgError &) {
        takeAnswers(true);
        throw;
    }
    takeAnswers(true); // the changes' answers, which come before its own
    std::optional<postgres::Pipeline::Answer> answer = pipeline_->next(true);
    pipeline_->finish();
    // A change before it failed and aborted the batch's transaction: that
    // failure says why, not the statement's own.
    reportSentFailure();
    if (!answer || (!answer->error && !answer->rows))
        throw StoreError("Cannot save a change: the answer of the database server cannot be read");
    if (answer->error)
        throw *answer->error;
    return std::move(*answer->rows);
}

auto PostgresBackend::running(bool independent)
{
    return [this, independent](const char *sql, const Params &params) { return run(sql, params, independent); };
}

void PostgresBackend::queueFieldChange(FieldChangeGroup::Kind kind, FieldChangeGroup::Change change)
{
    const auto refuseUndone = [&] {
        if (batch_ && batchFailed_)
            throw StoreError(std::string("Cannot ") + (kind == FieldChangeGroup::Kind::Add ? "add" : "delete") +
                             " the field: " + BatchUndone);
    };
    refuseUndone();
    takeAnswers(false);
    while (pipeline_->pending() >= MaxGroupsOnTheirWay && takeAnswer(true)) {
    }
    if (making_ && making_->kind() != kind)
        sendGroup();
    // The call that reports a failure makes no change of its own.
    reportSentFailure();
    refuseUndone();
    const std::int64_t entryId = change.entryId;
    if (!making_)
        making_.emplace(kind);
    making_->add(std::move(change));
    unsynced_ = true;
    // Objects see the change at once; should it fail, every counter moves
    // (dropGroup, takeAnswer), so they read the store again.
    counters().forget();
    counters().touchEntry(entryId);
    counters().publish();
    // The first change after a pause goes at once; those that follow while
    // its answer is on its way wait, and go together after it. In a batch,
    // whose changes no other program sees before its end, they wait until
    // the group is full or a call needs the server: each statement there
    // moves its book's version row once more within one transaction, whose
    // row versions pile up until it ends.
    if (!making_->full() && (batch_ || pipeline_->pending() > 0))
        return;
    if (!sendGroup())
        reportSentFailure(true);
}

bool PostgresBackend::sendGroup() noexcept
{
    if (!making_)
        return true;
    FieldChangeGroup group = std::move(*making_);
    making_.reset();
    // A connection that went answers the groups on their way first, and is
    // made again below.
    if (!connection_->connected())
        takeAnswers(true);
    std::size_t before = 0;
    bool handedOver = false;
    try {
        // A batch's changes go in its transaction, on its connection, or
        // not at all: a lost one is not made again here.
        if (!pipeline_->active() && !batch_) {
            requireConnection(group.action());
            commitAsCommandWants();
        }
        Params params;
        group.bind(params);
        before = pipeline_->pending();
        handedOver = true;
        pipeline_->send(group.sql(), params);
        sent_.push_back(std::move(group));
        return true;
    } catch (const StoreError &error) {
        noteSentFailure(error.what());
    } catch (const PgError &error) {
        noteSentFailure(handedOver || error.connectionLost() ? lostWhileSent(group.action())
                                                             : failure(group.action(), error, false));
    } catch (...) {
        noteSentFailure(std::string("Cannot ") + group.action() + ": the change cannot be sent to the database server");
    }
    if (handedOver && pipeline_->pending() > before) {
        // Among those on their way for the pipeline: answered with them.
        sent_.push_back(std::move(group));
    } else {
        // Some of it may have gone before the failure.
        dropGroup(group, handedOver);
    }
    if (handedOver)
        takeAnswers(true); // the groups on their way learn what became of the connection
    return false;
}

void PostgresBackend::dropGroup(const FieldChangeGroup &group, bool maybeMade) noexcept
{
    if (group.adding())
        for (const FieldChangeGroup::Change &change : group.changes())
            provisional_[change.field.id] = 0;
    (maybeMade ? tally_.unknown : tally_.notMade) += group.size();
    counters().moveAll();
    newEra(); // a connection lost may have made them
}

void PostgresBackend::noteSentFailure(std::string why) noexcept
{
    // A change of a batch that failed undoes the whole batch.
    if (batch_)
        batchFailed_ = true;
    if (!sentFailure_)
        sentFailure_ = batch_ ? why + SentInBatch : std::move(why);
}

bool PostgresBackend::takeAnswer(bool wait) noexcept
{
    if (sent_.empty() || pipeline_->pending() == 0)
        return false;
    std::optional<postgres::Pipeline::Answer> answer = pipeline_->next(wait);
    if (!answer)
        return false;
    const FieldChangeGroup group = std::move(sent_.front());
    sent_.pop_front();
    if (answer->error) {
        const PgError &error = *answer->error;
        if (error.connectionLost() || !connection_->connected()) {
            // The server may have made them before the connection went.
            dropGroup(group, true);
            noteSentFailure(lostWhileSent(group.action()));
        } else {
            // The group was one transaction, which the server rolled back.
            dropGroup(group, false);
            noteSentFailure(failure(group.action(), error, false) + SentTogether);
        }
        return true;
    }
    // The answer has a row for each change, or it is not one we can read,
    // and what was made is not known.
    std::vector<FieldChangeGroup::Outcome> outcomes;
    try {
        for (std::size_t index = 0; index < group.size(); ++index)
            outcomes.push_back(FieldChangeGroup::outcome(*answer->rows, int(index)));
    } catch (...) {
        dropGroup(group, true);
        noteSentFailure(std::string("Cannot ") + group.action() +
                        ": the answer of the database server to changes made earlier in this command cannot be read");
        return true;
    }
    for (std::size_t index = 0; index < group.size(); ++index) {
        const FieldChangeGroup::Change &change = group.changes()[index];
        const FieldChangeGroup::Outcome &done = outcomes[index];
        if (done.id != 0) {
            if (group.adding())
                provisional_[change.field.id] = done.id;
            countOwn(done.bookId);
            ++tally_.made;
            continue;
        }
        if (group.adding())
            provisional_[change.field.id] = 0;
        ++tally_.notMade;
        counters().moveAll();
        const char *refusal = group.adding() ? SystemFieldAdd : SystemFieldDelete;
        noteSentFailure(std::string(done.refused ? refusal : group.adding() ? GoneEntry : GoneField) + SentEarlier);
    }
    return true;
}

void PostgresBackend::takeAnswers(bool wait) noexcept
{
    if (wait)
        sendGroup();
    while (takeAnswer(wait)) {
    }
    // A connection that went has no more answers to give; an answer beyond
    // the groups' is a statement's that run() awaits.
    if ((wait && pipeline_->pending() == 0) || !connection_->connected())
        pipeline_->finish();
}

void PostgresBackend::reportSentFailure(bool ownIncluded)
{
    if (!sentFailure_)
        return;
    takeAnswers(true); // every answer still due: the counts are final
    std::string text = *std::exchange(sentFailure_, std::nullopt) + ". ";
    // A batch is undone whole: none of its changes is counted as made.
    if (!batch_)
        text += tallyText(tally_.made, tally_.notMade, tally_.unknown, ownIncluded) + "; ";
    text += "what this program shows is read from the store again";
    if (!connection_->connected())
        text += "; the next call connects again";
    throw StoreError(text);
}

void PostgresBackend::settleSent()
{
    if (making_ || pipeline_->active())
        takeAnswers(true);
    reportSentFailure();
}

std::int64_t PostgresBackend::storedFieldId(std::int64_t fieldId)
{
    if (fieldId >= 0)
        return fieldId;
    auto found = provisional_.find(fieldId);
    if (found == provisional_.end()) {
        takeAnswers(true);
        found = provisional_.find(fieldId);
    }
    if (found == provisional_.end() || found->second == 0)
        throw StoreError(GoneField);
    return found->second;
}

void PostgresBackend::beginBatch()
{
    if (batch_)
        throw StoreError("Cannot start a batch of changes: one is already open");
    settleSent();
    try {
        requireConnection("start a batch of changes");
        commitAsCommandWants();
        counters().forget();
        batch_ = std::make_unique<Transaction>(*connection_);
        batchFailed_ = false;
    } catch (const PgError &error) {
        throw StoreError("Cannot start a batch of changes: " + explainInOpenStore(error));
    }
}

void PostgresBackend::endBatch(bool commit)
{
    // The answers of the field changes on their way come first; a failed
    // one undoes the batch.
    takeAnswers(true);
    const std::optional<std::string> sentFailure = std::exchange(sentFailure_, std::nullopt);
    std::unique_ptr<Transaction> batch = std::move(batch_);
    // Its changes were counted as they were made, made all or none.
    newEra();
    if (commit && batchFailed_) {
        batch.reset();
        counters().moveAll();
        throw StoreError(sentFailure ? *sentFailure
                                     : std::string("Cannot save the batch of changes: ") + BatchUndone);
    }
    if (commit) {
        try {
            batch->commit();
        } catch (const PgError &error) {
            batch.reset();
            counters().moveAll();
            throw StoreError(failure("save the batch of changes", error, true));
        }
        unsynced_ = unsynced_ || syncsDeferred_;
        counters().publish();
        return;
    }
    batch.reset(); // rolls back
    counters().moveAll();
}

AccountRecord PostgresBackend::login(const UserIdentity &identity)
{
    if (!forOthers_) {
        if (administers_)
            refuseAdministratorLogin();
        if (readOnly_) {
            // Nothing can be noted: an account that is there is only read.
            std::optional<AccountRecord> own = read("look up the account", [&]() -> std::optional<AccountRecord> {
                Result rows = connection_->exec(OwnAccountSql);
                return rows.rows() ? std::optional<AccountRecord>(accountRow(rows, 0)) : std::nullopt;
            });
            if (own)
                return *own;
        }
        // The connecting role's account, made at its first login when an
        // administrator set the person up before the store made accounts at
        // once; the store notes that the person has logged in. One
        // statement: a write only the first time.
        return write(
            "log in",
            [&] {
                Result rows = run(LoginSql, Params());
                if (rows.rows() == 0)
                    throw StoreError("Cannot log in: the account cannot be made");
                counters().touchBookList();
                counters().touchBook(systemBookId_);
                return accountRow(rows, 0);
            },
            Scope::Statement);
    }
    // Loading or copying for others: the identity given is the person's. An
    // existing account is only read: no write, no wait for a disk.
    std::optional<AccountRecord> existing = read("look up the account", [&]() -> std::optional<AccountRecord> {
        Result rows = connection_->exec(AccountByUserSql, Params().text(identity.userId));
        if (rows.rows() == 0)
            return std::nullopt;
        return accountRow(rows, 0);
    });
    if (existing)
        return *existing;
    return write("log in", [&] {
        connection_->exec(AddPersonSql, Params()
                                            .text(identity.userId)
                                            .bytes(identity.name)
                                            .bytes(identity.firstName)
                                            .bytes(identity.lastName)
                                            .bytes(identity.email));
        Result rows = connection_->exec(CreateAccountSql, Params().text(identity.userId));
        if (rows.rows() == 0)
            throw StoreError("Cannot log in: the account cannot be made");
        // A new account shows in the book list and the system address book.
        counters().touchBookList();
        counters().touchBook(systemBookId_);
        return accountRow(rows, 0);
    });
}

void PostgresBackend::refuseAdministratorLogin()
{
    const bool person = read("look up the person", [&] { return connection_->exec(IsPersonSql).rows() > 0; });
    if (person)
        return; // an administrator who is one of the people too
    throw StoreError("Cannot log in: the database role " + inQuotes(connection_->user()) +
                     " administers the address book store and is not one of its people, so it has no account; "
                     "each person logs in as a role of their own, which an administrator sets up with "
                     "addresspelgar-store --add-person");
}

std::vector<AccountRecord> PostgresBackend::accounts()
{
    return read("list the accounts", [&] {
        Result rows = connection_->exec(AccountsSql);
        std::vector<AccountRecord> result;
        for (int row = 0; row < rows.rows(); ++row)
            result.push_back(accountRow(rows, row));
        return result;
    });
}

BookRecord PostgresBackend::bookRow(std::int64_t bookId)
{
    Result rows = connection_->exec(BookSql, Params().int64(bookId));
    if (rows.rows() == 0)
        throw StoreError(GoneBook);
    return BookRecord{rows.integer(0, 0), static_cast<BookKind>(rows.integer(0, 1)), rows.bytes(0, 2)};
}

std::vector<BookRecord> PostgresBackend::books(std::int64_t accountId)
{
    return read("list the address books", [&] {
        Result rows = connection_->exec(BooksSql, Params().int64(accountId));
        std::vector<BookRecord> result;
        for (int row = 0; row < rows.rows(); ++row)
            result.push_back(
                BookRecord{rows.integer(row, 0), static_cast<BookKind>(rows.integer(row, 1)), rows.bytes(row, 2)});
        return result;
    });
}

BookRecord PostgresBackend::book(std::int64_t bookId)
{
    return read("read the address book", [&] { return bookRow(bookId); });
}

BookRecord PostgresBackend::addBook(std::int64_t accountId, std::string_view name)
{
    if (blank(name))
        throw StoreError(EmptyBookName);
    return write("add the address book", [&] {
        if (connection_->exec(BookNameTakenSql, Params().int64(accountId).bytes(name)).rows() > 0)
            throw StoreError(bookNameTaken(name));
        Result inserted = connection_->exec(InsertBookSql, Params().int64(accountId).bytes(name));
        counters().touchBookList();
        return BookRecord{inserted.integer(0, 0), BookKind::Own, std::string(name)};
    });
}

void PostgresBackend::deleteBook(std::int64_t bookId)
{
    write(
        "delete the address book",
        [&] {
            // The book's row is locked first: a program adding to the book
            // meanwhile waits, then finds it gone; so the delete wins however
            // busy the book is.
            Result deleted = run(DeleteBookSql, Params().int64(bookId));
            if (deleted.rows() == 0)
                throw StoreError(GoneBook);
            if (static_cast<BookKind>(deleted.integer(0, 0)) == BookKind::System)
                throw StoreError(SystemBookDelete);
            // The entries' objects must learn that they went.
            for (int row = 1; row < deleted.rows(); ++row)
                counters().touchEntry(deleted.integer(row, 2));
            counters().touchBook(bookId);
            counters().touchBookList();
        },
        Scope::Statement);
}

std::shared_ptr<const EntrySnapshot> PostgresBackend::entries(std::int64_t bookId)
{
    return read("read the entries",
                [&] { return readEntries(bookId, std::numeric_limits<std::int64_t>::max()).whole; });
}

PostgresBackend::EntriesRead PostgresBackend::readEntries(std::int64_t bookId, std::int64_t wholeBelow)
{
    Result rows = connection_->exec(EntriesSql, Params().int64(bookId).int64(wholeBelow));
    if (rows.rows() == 0)
        throw StoreError(GoneBook);
    const BookVersion version = versionOf(bookId, rows.integer(0, 4));
    if (rows.integer(0, 0) >= wholeBelow)
        return EntriesRead{nullptr, version};
    EntrySnapshot::Builder snapshot;
    for (int row = 0; row < rows.rows(); ++row) {
        if (rows.isNull(row, 1))
            continue; // a book without entries
        snapshot.addEntry(rows.integer(row, 1), rows.view(row, 2));
        if (!rows.isNull(row, 3))
            unpackFields(rows.view(row, 3), snapshot);
    }
    return EntriesRead{std::make_shared<const EntrySnapshot>(snapshot.finish()), version};
}

std::shared_ptr<const BookEntries> PostgresBackend::bookEntries(std::int64_t bookId)
{
    return readWalked(bookId).entries;
}

BookRead PostgresBackend::readWalked(std::int64_t bookId)
{
    // A batch's own changes are not committed, so another connection would
    // not see them, and what it reads has no version.
    const std::int64_t wholeBelow = batch_ ? std::numeric_limits<std::int64_t>::max()
                                           : static_cast<std::int64_t>(streamed_.fromEntries);
    EntriesRead found = read("read the entries", [&] {
        return readEntries(bookId, wholeBelow); // null: read while walked
    });
    if (batch_)
        return BookRead{BookEntries::whole(std::move(found.whole)), std::nullopt};
    if (found.whole)
        return BookRead{BookEntries::whole(std::move(found.whole)), found.version};
    // The walk reads a state at least as new as the version: a change in
    // between only makes the next check read the book again.
    auto entries = std::make_shared<BookEntries>(streamed_.chunkEntries);
    if (!reader_)
        reader_ = std::make_unique<PostgresBookReader>(setting_);
    reader_->read(bookId, entries);
    return BookRead{std::move(entries), found.version};
}

BookRead PostgresBackend::readBook(std::int64_t bookId, const std::optional<BookVersion> &known)
{
    if (known && !batch_) {
        const std::optional<BookVersion> same = read("read the entries", [&]() -> std::optional<BookVersion> {
            // After read() took the answers of changes sent and made a lost
            // connection again, either of which may start a new era.
            if (known->era != era_)
                return std::nullopt;
            Result rows = connection_->exec(BookVersionSql, Params().int64(bookId));
            if (rows.rows() == 0 || rows.isNull(0, 0))
                throw StoreError(GoneBook);
            const BookVersion now = versionOf(bookId, rows.integer(0, 0));
            return now == *known ? std::optional<BookVersion>(now) : std::nullopt;
        });
        if (same)
            return BookRead{nullptr, *same};
    }
    return readWalked(bookId);
}

BookVersion PostgresBackend::versionOf(std::int64_t bookId, std::int64_t stored) const
{
    const auto own = own_.find(bookId);
    return BookVersion{era_, stored - (own == own_.end() ? 0 : own->second)};
}

void PostgresBackend::countOwn(std::int64_t bookId)
{
    ++own_[bookId];
}

void PostgresBackend::newEra() noexcept
{
    ++era_;
    own_.clear();
}

EntryRecord PostgresBackend::entry(std::int64_t entryId)
{
    return read("read the entry", [&] {
        Result rows = connection_->exec(EntrySql, Params().int64(entryId));
        if (rows.rows() == 0)
            throw StoreError(GoneEntry);
        EntryRecord result{entryId, rows.bytes(0, 0), {}};
        for (int row = 0; row < rows.rows(); ++row)
            if (!rows.isNull(row, 1))
                result.fields.push_back(
                    FieldRecord{rows.integer(row, 1), rows.bytes(row, 2), int32(rows, row, 3), rows.bytes(row, 4)});
        return result;
    });
}

EntryRecord PostgresBackend::addEntry(std::int64_t bookId, std::string_view displayName)
{
    return write(
        "add the entry",
        [&] {
            Params params;
            params.int64(bookId).bytes(displayName);
            const Changed added = changed(inserting(running(true), AddEntrySql, params, GoneBook), GoneBook,
                                          SystemEntryAdd);
            countOwn(bookId);
            counters().touchBook(bookId);
            return EntryRecord{added.id, std::string(displayName), {}};
        },
        Scope::Statement);
}

void PostgresBackend::deleteEntry(std::int64_t entryId)
{
    write(
        "delete the entry",
        [&] {
            const Changed deleted =
                changed(run(DeleteEntrySql, Params().int64(entryId)), GoneEntry, SystemEntryDelete);
            countOwn(deleted.touched);
            counters().touchBook(deleted.touched);
            counters().touchEntry(entryId);
        },
        Scope::Statement);
}

FieldRecord PostgresBackend::field(std::int64_t fieldId)
{
    return read("read the field", [&] {
        Result rows = connection_->exec(FieldSql, Params().int64(storedFieldId(fieldId)));
        if (rows.rows() == 0)
            throw StoreError(GoneField);
        return FieldRecord{rows.integer(0, 0), rows.bytes(0, 1), int32(rows, 0, 2), rows.bytes(0, 3)};
    });
}

FieldRecord PostgresBackend::addField(std::int64_t entryId, std::string_view name, std::int32_t type,
                                      std::string_view value)
{
    if (sendsWithoutWaiting()) {
        FieldRecord added{--lastProvisional_, std::string(name), type, std::string(value)};
        queueFieldChange(FieldChangeGroup::Kind::Add, FieldChangeGroup::Change{entryId, added});
        return added;
    }
    Params params;
    params.int64(entryId).bytes(name).int32(type).bytes(value);
    return write(
        "add the field",
        [&] {
            const Changed added = changed(inserting(running(), AddFieldSql, params, GoneEntry), GoneEntry,
                                          SystemFieldAdd);
            countOwn(added.book);
            counters().touchEntry(entryId);
            return FieldRecord{added.id, std::string(name), type, std::string(value)};
        },
        Scope::Statement);
}

void PostgresBackend::setFieldValue(std::int64_t fieldId, std::string_view value)
{
    write(
        "change the field",
        [&] {
            const Changed field =
                changed(run(SetFieldSql, Params().bytes(value).int64(storedFieldId(fieldId))),
                        GoneField, SystemFieldChange);
            countOwn(field.book);
            counters().touchEntry(field.touched);
        },
        Scope::Statement);
}

void PostgresBackend::deleteField(std::int64_t fieldId, std::int64_t entryId)
{
    if (sendsWithoutWaiting()) {
        FieldChangeGroup::Change change{entryId, {}};
        change.field.id = storedFieldId(fieldId);
        queueFieldChange(FieldChangeGroup::Kind::Delete, std::move(change));
        return;
    }
    write(
        "delete the field",
        [&] {
            const Changed deleted = changed(run(DeleteFieldSql, Params().int64(storedFieldId(fieldId))),
                                            GoneField, SystemFieldDelete);
            countOwn(deleted.book);
            counters().touchEntry(deleted.touched);
        },
        Scope::Statement);
}

std::vector<DefinitionRecord> PostgresBackend::definitions(std::int64_t bookId)
{
    return read("read the field definitions", [&] {
        Result rows = connection_->exec(DefinitionsSql, Params().int64(bookId));
        if (rows.rows() == 0)
            throw StoreError(GoneBook);
        std::vector<DefinitionRecord> result;
        for (int row = 0; row < rows.rows(); ++row)
            if (!rows.isNull(row, 0))
                result.push_back(DefinitionRecord{rows.integer(row, 0), rows.bytes(row, 1), int32(rows, row, 2)});
        return result;
    });
}

DefinitionRecord PostgresBackend::definition(std::int64_t definitionId)
{
    return read("read the field definition", [&] {
        Result rows = connection_->exec(DefinitionSql, Params().int64(definitionId));
        if (rows.rows() == 0)
            throw StoreError(GoneDefinition);
        return DefinitionRecord{rows.integer(0, 0), rows.bytes(0, 1), int32(rows, 0, 2)};
    });
}

DefinitionRecord PostgresBackend::addDefinition(std::int64_t bookId, std::string_view name, std::int32_t type)
{
    if (blank(name))
        throw StoreError(EmptyDefinitionName);
    return write(
        "add the field definition",
        [&] {
            const Result rows = run(AddDefinitionSql, Params().int64(bookId).bytes(name).int32(type));
            if (rows.rows() == 0)
                throw StoreError(GoneBook);
            if (static_cast<BookKind>(rows.integer(0, 0)) == BookKind::System)
                throw StoreError(SystemDefinitionAdd);
            if (rows.isNull(0, 1))
                throw StoreError(definitionTaken(name));
            counters().touchBook(bookId);
            return DefinitionRecord{rows.integer(0, 1), std::string(name), type};
        },
        Scope::Statement);
}

} // namespace collab::backend
