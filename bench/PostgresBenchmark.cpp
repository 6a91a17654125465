// The PostgreSQL store beside the SQLite store, in one run.
//
// Over the cluster's local socket (the cluster scripts/with-postgres.sh
// starts): the display refresh (the book looked up by name, then the walk
// over 1,000 entries x 8 fields), start-up to a filled grid for a
// 50,000-entry book, and Add Record's changes (an entry and its six fields,
// seven commits).
//
// Over a link of a 1 ms round trip (a DelayProxy between the program and the
// cluster), as a team's server on the local network would be: start-up to a
// filled grid for a 50,000-entry book, Add Field and Delete Field on a
// 10,000-entry book and an Add Record press on a 10,000-entry book, through
// the program's own windows, each beside the same on SQLite in this run. On
// a link a command's time is at least its round trips times the link's, so
// each is also set against that floor: its round trips times a trivial
// request over the same link, timed in this run.
//
// Every Add Record press ends with a display refresh walking the whole book;
// the calls of that walk on plain objects (PlainObjectBook.h), timed after
// each press, are the least a press can take on any store. The refresh
// button alone is timed beside it.
//
// Round trips (requests sent, connections' log-ins left out) are counted on
// the client.
#include "BenchBooks.h"
#include "BenchProgram.h"
#include "BenchReport.h"
#include "DelayProxy.h"
#include "InterleavedFloors.h"
#include "PostgresBook.h"

#include "automation/Runtime.h"
#include "postgres/Connection.h"
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

using automation::Variant;
using benchbooks::Server;
using collab::postgres::Connection;

namespace {

// Round trips per iteration, from the client's count.
class RoundTrips {
public:
    explicit RoundTrips(benchmark::State &state) : state_(state), start_(Connection::roundTrips()) {}
    ~RoundTrips()
    {
        if (state_.iterations() > 0)
            state_.counters["round_trips"] =
                double(Connection::roundTrips() - start_) / double(state_.iterations());
    }

private:
    benchmark::State &state_;
    std::uint64_t start_;
};

// Whether the chosen store can be measured; skips the benchmark when not.
bool reachable(benchmark::State &state, Server server)
{
    if (server == Server::Postgres && !benchbooks::PostgresBook::available()) {
        state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
        return false;
    }
    return true;
}

// The link between the program and the cluster for the figures over a link:
// a server on the local network.
constexpr auto LinkRoundTrip = std::chrono::milliseconds(1);

// Where a figure's store is.
enum class Place { Sqlite, PostgresLocal, PostgresLink };

Server serverOf(Place place)
{
    return place == Place::Sqlite ? Server::Sqlite : Server::Postgres;
}

// The bench book in the chosen place, installed for the program's windows
// until destruction; over the link, the set-up is made on the local socket
// and only the sessions go through the link.
class PlacedBook {
public:
    PlacedBook(Place place, int entries)
    {
        if (place == Place::PostgresLink) {
            link_.emplace(benchbooks::PostgresBook::clusterSocket(), benchbooks::PostgresBook::socketName(),
                          LinkRoundTrip);
            auto book = std::make_unique<benchbooks::PostgresBook>(entries);
            book->connectThrough(link_->folder());
            book_ = std::move(book);
        } else {
            book_ = benchbooks::storedBook(serverOf(place), entries);
        }
        book_->install();
    }

    // The calls of one display refresh over the book (benchbooks::refreshWalk).
    std::int64_t refreshCalls() const { return benchbooks::refreshWalk(benchbooks::benchBook(book_->session())); }

private:
    std::optional<benchbooks::DelayProxy> link_;
    std::unique_ptr<benchbooks::StoredBook> book_; // goes first: its sessions are gone by then
};

// What RefreshDisplay asks of the server: the book by name from the
// account's collection, then the walk over its entries.
void measureRefresh(benchmark::State &state, Server server)
{
    if (!reachable(state, server))
        return;
    const auto book = benchbooks::storedBook(server, int(state.range(0)));
    automation::initialize();
    const Variant session = book->session();
    RoundTrips trips(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(benchbooks::refreshWalk(benchbooks::benchBook(session)));
}

void BM_Refresh_Sqlite(benchmark::State &state)
{
    measureRefresh(state, Server::Sqlite);
}
BENCHMARK(BM_Refresh_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Refresh_Postgres(benchmark::State &state)
{
    measureRefresh(state, Server::Postgres);
}
BENCHMARK(BM_Refresh_Postgres)->Arg(1000)->Unit(benchmark::kMillisecond);

// Windows, login, the first book, then the bench book on display.
void measureStartUp(benchmark::State &state, Place place)
{
    if (!reachable(state, serverOf(place)))
        return;
    const PlacedBook book(place, int(state.range(0)));
    RoundTrips trips(state);
    for (auto _ : state) {
        auto program = std::make_unique<addressbook::Program>();
        if (!benchbooks::startOnBenchBook(*program))
            return state.SkipWithError("start-up failed");
        if (program->AddressBookPelgarMainForm->DisplayStringGrid->rowCount() < 2)
            return state.SkipWithError("the grid was not filled");
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

void BM_StartUp_Sqlite(benchmark::State &state)
{
    measureStartUp(state, Place::Sqlite);
}
BENCHMARK(BM_StartUp_Sqlite)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartUp_Postgres(benchmark::State &state)
{
    measureStartUp(state, Place::PostgresLocal);
}
BENCHMARK(BM_StartUp_Postgres)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartUp_PostgresLink(benchmark::State &state)
{
    measureStartUp(state, Place::PostgresLink);
}
BENCHMARK(BM_StartUp_PostgresLink)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the start-up's read: the book's entries and their fields
// read raw with libpq over the same link, in one query, each way libpq can
// take them; the fastest is the floor. The client touches every value (the
// least a reader does); the connection is made before the clock starts.
enum class RawRead { Text, Binary, CopyBinary };

// The rows of the book: a row per field, its entry's id and name beside it,
// in entry order (as the store reads them; within an entry the server gives
// them as the field index has them).
constexpr const char *RawRowsSql =
    "SELECT e.id, e.display_name, f.id, f.type, f.name, f.value FROM addresspelgar.entry e "
    "LEFT JOIN addresspelgar.field f ON f.entry_id = e.id WHERE e.book_id = $1 ORDER BY e.id";

// The bytes of every value of a result, and the rows.
std::size_t touchResult(const PGresult *result)
{
    std::size_t bytes = 0;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            bytes += std::size_t(PQgetlength(result, row, column)) + std::size_t(*PQgetvalue(result, row, column) != 0);
    return bytes;
}

// The bytes of every value of a binary COPY's rows (header and trailer left
// out).
std::size_t touchCopyRow(const char *row, int length)
{
    std::size_t bytes = 0;
    const auto number = [&](int at, int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | static_cast<unsigned char>(row[at + i]);
        return value;
    };
    int at = 0;
    if (length >= 11 && std::memcmp(row, "PGCOPY\n\377\r\n\0", 11) == 0)
        at = 19 + int(number(15, 4)); // the file header, then the row
    if (length - at < 2)
        return 0;
    const auto columns = std::int16_t(number(at, 2));
    at += 2;
    for (int column = 0; column < columns && at + 4 <= length; ++column) {
        const auto size = std::int32_t(number(at, 4));
        at += 4;
        if (size > 0) {
            bytes += std::size_t(size) + std::size_t(row[at] != 0);
            at += size;
        }
    }
    return bytes;
}

std::size_t rawRead(PGconn *connection, RawRead way, const std::string &bookId)
{
    const char *values[] = {bookId.c_str()};
    if (way != RawRead::CopyBinary) {
        PGresult *result =
            PQexecParams(connection, RawRowsSql, 1, nullptr, values, nullptr, nullptr, way == RawRead::Binary ? 1 : 0);
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
        const std::size_t bytes = ok ? touchResult(result) : 0;
        PQclear(result);
        return bytes;
    }
    // COPY takes no parameters: the id is a number we made.
    const std::string copy = "COPY (" + std::string(RawRowsSql).replace(std::string(RawRowsSql).find("$1"), 2, bookId) +
                             ") TO STDOUT (FORMAT binary)";
    PGresult *started = PQexec(connection, copy.c_str());
    const bool ok = PQresultStatus(started) == PGRES_COPY_OUT;
    PQclear(started);
    if (!ok)
        return 0;
    std::size_t bytes = 0;
    char *row = nullptr;
    int length = 0;
    while ((length = PQgetCopyData(connection, &row, 0)) > 0) {
        bytes += touchCopyRow(row, length);
        PQfreemem(row);
    }
    while (PGresult *end = PQgetResult(connection))
        PQclear(end);
    return length == -1 ? bytes : 0;
}

void measureReadFloor(benchmark::State &state, RawRead way)
{
    if (!reachable(state, Server::Postgres))
        return;
    benchbooks::DelayProxy link(benchbooks::PostgresBook::clusterSocket(), benchbooks::PostgresBook::socketName(),
                                LinkRoundTrip);
    benchbooks::PostgresBook book(int(state.range(0)));
    book.connectThrough(link.folder());
    PGconn *connection = PQconnectdb(book.sessionUri().c_str());
    const auto closing = std::unique_ptr<PGconn, void (*)(PGconn *)>(connection, PQfinish);
    if (PQstatus(connection) != CONNECTION_OK)
        return state.SkipWithError(PQerrorMessage(connection));
    PGresult *found = PQexec(connection, (std::string("SELECT id FROM addresspelgar.book WHERE name = '") +
                                          benchbooks::BookName + "'::bytea")
                                             .c_str());
    const std::string bookId = PQntuples(found) == 1 ? PQgetvalue(found, 0, 0) : "";
    PQclear(found);
    if (bookId.empty())
        return state.SkipWithError("the bench book was not found");
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = rawRead(connection, way, bookId);
    if (bytes == 0)
        return state.SkipWithError(PQerrorMessage(connection));
    state.counters["value_bytes"] = double(bytes);
}

void BM_ReadFloor_PostgresLink_Text(benchmark::State &state)
{
    measureReadFloor(state, RawRead::Text);
}
BENCHMARK(BM_ReadFloor_PostgresLink_Text)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadFloor_PostgresLink_Binary(benchmark::State &state)
{
    measureReadFloor(state, RawRead::Binary);
}
BENCHMARK(BM_ReadFloor_PostgresLink_Binary)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadFloor_PostgresLink_Copy(benchmark::State &state)
{
    measureReadFloor(state, RawRead::CopyBinary);
}
BENCHMARK(BM_ReadFloor_PostgresLink_Copy)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Add Field then Delete Field across the bench book through the main
// window's handlers, as field_benchmark measures them: every entry already
// carries a "Test Field", so a round adds a second and deletes the first,
// and leaves the book as it was. Each command's time and round trips are
// counters of their own.
void measureFieldRound(benchmark::State &state, Place place)
{
    if (!reachable(state, serverOf(place)))
        return;
    const int entries = int(state.range(0));
    const PlacedBook book(place, entries);
    benchbooks::ShownProgram shown;
    if (!shown.started())
        return state.SkipWithError("start-up failed");
    addressbook::Program &program = shown.program();
    addressbook::TAddressBookPelgarMainForm &main = shown.main();

    double addMs = 0, deleteMs = 0;
    std::uint64_t addTrips = 0, deleteTrips = 0;
    QElapsedTimer clock;
    const auto command = [&](void (addressbook::TAddressBookPelgarMainForm::*handler)(), double &ms,
                             std::uint64_t &trips) {
        const std::uint64_t before = Connection::roundTrips();
        clock.start();
        program.commands.run([&] { (main.*handler)(); });
        ms += double(clock.nsecsElapsed()) / 1e6;
        trips += Connection::roundTrips() - before;
    };
    for (auto _ : state) {
        command(&addressbook::TAddressBookPelgarMainForm::AddFieldButtonClick, addMs, addTrips);
        command(&addressbook::TAddressBookPelgarMainForm::DeleteFieldButtonClick, deleteMs, deleteTrips);
        if (!shown.lastBoxText().isEmpty())
            return state.SkipWithError(shown.lastBoxText().toStdString().c_str());
    }
    if (main.DisplayStringGrid->cell(5, entries) != QString::number(entries))
        return state.SkipWithError("Add Field did not fill the last row");

    const double rounds = double(state.iterations());
    state.counters["add_ms"] = addMs / rounds;
    state.counters["delete_ms"] = deleteMs / rounds;
    state.counters["add_trips"] = double(addTrips) / rounds;
    state.counters["delete_trips"] = double(deleteTrips) / rounds;
}

void BM_AddDeleteField_Sqlite(benchmark::State &state)
{
    measureFieldRound(state, Place::Sqlite);
}
BENCHMARK(BM_AddDeleteField_Sqlite)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A round over the link is some 20,000 changes of several round trips each:
// one round is enough to measure, and takes minutes.
void BM_AddDeleteField_PostgresLink(benchmark::State &state)
{
    measureFieldRound(state, Place::PostgresLink);
}
BENCHMARK(BM_AddDeleteField_PostgresLink)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The press of Add Record's Add button, through to the refreshed grid, with
// the dialog opened and filled in beforehand (the user's time).
void measureAddRecordPress(benchmark::State &state, Place place)
{
    if (!reachable(state, serverOf(place)))
        return;
    const PlacedBook book(place, int(state.range(0)));
    benchbooks::ShownProgram shown;
    if (!shown.started())
        return state.SkipWithError("start-up failed");
    addressbook::TAddressBookPelgarMainForm &main = shown.main();
    addressbook::TAddRecordForm &dialog = *shown.program().AddRecordForm;

    // Every press ends with a refresh that walks the whole book: its calls
    // on plain objects, timed after each press, are what no store can save.
    benchbooks::InterleavedFloors floors(book.refreshCalls());
    RoundTrips trips(state);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        main.AddRecordButton->click();
        dialog.LastNameEdit->setText(QStringLiteral("Linked %1").arg(round));
        dialog.FirstNameEdit->setText(QStringLiteral("First %1").arg(round));
        state.ResumeTiming();

        const auto started = floors.start();
        dialog.AddButton->click();
        floors.stop(started);

        state.PauseTiming();
        const bool done = !dialog.isVisible() && shown.lastBoxText().isEmpty() &&
                          main.DisplayStringGrid->cell(0, main.DisplayStringGrid->rowCount() - 1) ==
                              dialog.LastNameEdit->text();
        floors.measure();
        state.ResumeTiming();
        if (!done)
            return state.SkipWithError(shown.lastBoxText().isEmpty() ? "the press did not complete"
                                                                     : qPrintable(shown.lastBoxText()));
    }
    floors.report(state);
}

void BM_AddRecordPress_Sqlite(benchmark::State &state)
{
    measureAddRecordPress(state, Place::Sqlite);
}
BENCHMARK(BM_AddRecordPress_Sqlite)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Over the local socket too: what of the press over the link is the link's.
void BM_AddRecordPress_Postgres(benchmark::State &state)
{
    measureAddRecordPress(state, Place::PostgresLocal);
}
BENCHMARK(BM_AddRecordPress_Postgres)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddRecordPress_PostgresLink(benchmark::State &state)
{
    measureAddRecordPress(state, Place::PostgresLink);
}
BENCHMARK(BM_AddRecordPress_PostgresLink)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refresh button on a 10,000-entry book: the part of an Add Record
// press that every press pays whatever its changes cost, the book read
// and the walk that fills the grid.
void measureRefreshPress(benchmark::State &state, Place place)
{
    if (!reachable(state, serverOf(place)))
        return;
    const PlacedBook book(place, int(state.range(0)));
    benchbooks::ShownProgram shown;
    if (!shown.started())
        return state.SkipWithError("start-up failed");
    addressbook::TAddressBookPelgarMainForm &main = shown.main();
    RoundTrips trips(state);
    for (auto _ : state) {
        main.RefreshButton->click();
        if (!shown.lastBoxText().isEmpty())
            return state.SkipWithError(qPrintable(shown.lastBoxText()));
    }
}

void BM_RefreshPress_Sqlite(benchmark::State &state)
{
    measureRefreshPress(state, Place::Sqlite);
}
BENCHMARK(BM_RefreshPress_Sqlite)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshPress_PostgresLink(benchmark::State &state)
{
    measureRefreshPress(state, Place::PostgresLink);
}
BENCHMARK(BM_RefreshPress_PostgresLink)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The unit of the round-trip floors: the least a request costs over the
// link, a trivial statement as the bench role on a session's connection.
void BM_RoundTrip_PostgresLink(benchmark::State &state)
{
    if (!reachable(state, Server::Postgres))
        return;
    benchbooks::DelayProxy link(benchbooks::PostgresBook::clusterSocket(), benchbooks::PostgresBook::socketName(),
                                LinkRoundTrip);
    benchbooks::PostgresBook book(1);
    book.connectThrough(link.folder());
    Connection connection(book.sessionUri());
    RoundTrips trips(state);
    for (auto _ : state)
        connection.exec("SELECT 1");
}
BENCHMARK(BM_RoundTrip_PostgresLink)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The changes of Add Record: an entry, then its six fields, each a call
// that returns committed.
void measureAddRecord(benchmark::State &state, Server server)
{
    if (!reachable(state, server))
        return;
    const auto book = benchbooks::storedBook(server, int(state.range(0)));
    automation::initialize();
    const Variant session = book->session();
    const Variant entries = benchbooks::benchEntries(session);
    RoundTrips trips(state);
    int n = 0;
    for (auto _ : state) {
        const std::string name = "Added " + std::to_string(++n);
        const Variant fields = entries.call("Add", {name}).get("Fields");
        for (const std::string_view field : benchbooks::ColumnFields)
            fields.call("Add", {field, 1, name});
    }
}

void BM_AddRecord_Sqlite(benchmark::State &state)
{
    measureAddRecord(state, Server::Sqlite);
}
BENCHMARK(BM_AddRecord_Sqlite)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_AddRecord_Postgres(benchmark::State &state)
{
    measureAddRecord(state, Server::Postgres);
}
BENCHMARK(BM_AddRecord_Postgres)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor under every acknowledged change on PostgreSQL: a raw one-row
// insert committed with synchronous commit, over the same socket (the
// SQLite floor, BM_FsyncFloor_InsertCommit, is linked in beside it).
void BM_CommitFloor_Postgres(benchmark::State &state)
{
    if (!reachable(state, Server::Postgres))
        return;
    benchbooks::PostgresBook book(1);
    Connection connection(book.adminUri());
    connection.script("SET synchronous_commit = on; CREATE TABLE floor(x integer)");
    for (auto _ : state)
        connection.exec("INSERT INTO floor VALUES (1)");
}
BENCHMARK(BM_CommitFloor_Postgres)->Unit(benchmark::kMillisecond);

// Prints each PostgreSQL figure as a ratio to SQLite's of the same run.
class RatioReporter : public benchbooks::TableReporter {
public:
    RatioReporter() : TableReporter(Repetitions::Median) {}

protected:
    void printTable() override
    {
        std::printf("\nPostgreSQL (local socket) / SQLite, same run:\n");
        printRow("Refresh/1000", "BM_Refresh_Sqlite/1000", "BM_Refresh_Postgres/1000");
        printRow("StartUp/50000", "BM_StartUp_Sqlite/50000", "BM_StartUp_Postgres/50000");
        printRow("AddRecord/1000", "BM_AddRecord_Sqlite/1000", "BM_AddRecord_Postgres/1000");
        printRow("AddRecordPress/10000", "BM_AddRecordPress_Sqlite/10000", "BM_AddRecordPress_Postgres/10000");
        printRow("CommitFloor/", "BM_FsyncFloor_InsertCommit", "BM_CommitFloor_Postgres");
        printLink();
    }

private:
    // A command measured over the link, beside the same on SQLite.
    struct OverLink {
        std::string command;
        double sqliteMs;
        double linkMs;
        double trips;
        double allowed;  // the goal: the ratio to SQLite, or to fixedMs when given
        double fixedMs;
    };

    void printLink() const
    {
        const double tripMs = seconds("BM_RoundTrip_PostgresLink") * 1e3;
        const std::string link = std::to_string(LinkRoundTrip.count()) + " ms link";
        const std::string fields = "BM_AddDeleteField_PostgresLink/10000";
        const std::string sqliteFields = "BM_AddDeleteField_Sqlite/10000";
        const OverLink commands[] = {
            {"Start-up to a filled grid, 50,000-entry book", seconds("BM_StartUp_Sqlite/50000") * 1e3,
             seconds("BM_StartUp_PostgresLink/50000") * 1e3, counter("BM_StartUp_PostgresLink/50000", "round_trips"),
             1.5, 0},
            {"Add Field, whole command, 10,000-entry book", counter(sqliteFields, "add_ms"), counter(fields, "add_ms"),
             counter(fields, "add_trips"), 2.0, 0},
            {"Delete Field, whole command, 10,000-entry book", counter(sqliteFields, "delete_ms"),
             counter(fields, "delete_ms"), counter(fields, "delete_trips"), 2.0, 0},
            {"Add Record press, 10,000-entry book", seconds("BM_AddRecordPress_Sqlite/10000") * 1e3,
             seconds("BM_AddRecordPress_PostgresLink/10000") * 1e3,
             counter("BM_AddRecordPress_PostgresLink/10000", "round_trips"), 1.0, 50},
        };

        std::printf("\nPostgreSQL over a %s / SQLite, same run (a trivial request over the link: %.3f ms):\n",
                    link.c_str(), tripMs);
        for (const OverLink &row : commands)
            std::printf("  %-47s SQLite %10.1f ms   over the link %10.1f ms   ratio %6.2fx   round trips %7.0f"
                        "   x link %10.1f ms\n",
                        row.command.c_str(), row.sqliteMs, row.linkMs, row.sqliteMs > 0 ? row.linkMs / row.sqliteMs : 0,
                        row.trips, row.trips * tripMs);
        printReadFloor(link);
        // What of a press no store can save: the refresh it ends with.
        const std::string press = "BM_AddRecordPress_PostgresLink/10000";
        std::printf("  %-47s SQLite %10.1f ms   over the link %10.1f ms   round trips %7.0f\n",
                    "Refresh press alone, 10,000-entry book", seconds("BM_RefreshPress_Sqlite/10000") * 1e3,
                    seconds("BM_RefreshPress_PostgresLink/10000") * 1e3,
                    counter("BM_RefreshPress_PostgresLink/10000", "round_trips"));
        std::printf("  %-47s %10.1f ms (the calls of a refresh on plain objects, timed after each press)\n",
                    "The refresh's walk, the least a press takes", counter(press, "plain_ms"));
        std::printf("\n");

        for (const OverLink &row : commands) {
            const std::string goal = row.command + ", PostgreSQL over a " + link;
            if (row.fixedMs > 0)
                benchbooks::recordGoal({goal, row.linkMs, "the goal's fixed bound", row.fixedMs, "ms", row.allowed});
            else
                benchbooks::recordGoal({goal, row.linkMs, "the same on SQLite", row.sqliteMs, "ms", row.allowed});
            // On a link no command takes less than its round trips: how far
            // above them it is shows what else it spends its time on.
            char floorName[128];
            std::snprintf(floorName, sizeof floorName, "%.0f round trips x %.3f ms (a trivial request over the link)",
                          row.trips, tripMs);
            benchbooks::recordGoal(
                {"  the same, against its round trips over the link", row.linkMs, floorName, row.trips * tripMs, "ms", 1.5});
        }
    }

    // The start-up over the link beside the raw read of its rows over the
    // same link (the fastest way libpq took them), and beside SQLite.
    void printReadFloor(const std::string &link) const
    {
        const std::string startUp = "BM_StartUp_PostgresLink/50000";
        const double startUpMs = seconds(startUp) * 1e3;
        const double sqliteMs = seconds("BM_StartUp_Sqlite/50000") * 1e3;
        std::string floorWay;
        double floorMs = 0;
        for (const char *way : {"Text", "Binary", "Copy"}) {
            const double ms = seconds(std::string("BM_ReadFloor_PostgresLink_") + way + "/50000") * 1e3;
            std::printf("  %-47s %10.1f ms\n", (std::string("Raw read of the book's rows, ") + way).c_str(), ms);
            if (ms > 0 && (floorMs == 0 || ms < floorMs)) {
                floorMs = ms;
                floorWay = way;
            }
        }
        if (floorMs <= 0 || startUpMs <= 0)
            return;
        std::printf("  %-47s %10.1f ms   to the raw read (%s) %.2fx   to SQLite %.2fx; the raw read to SQLite %.2fx\n",
                    "Start-up, 50,000-entry book, over the link", startUpMs, floorWay.c_str(), startUpMs / floorMs,
                    sqliteMs > 0 ? startUpMs / sqliteMs : 0, sqliteMs > 0 ? floorMs / sqliteMs : 0);
        benchbooks::recordGoal({"Start-up to a filled grid, 50,000-entry book, PostgreSQL over a " + link, startUpMs,
                                "the book's rows read raw over the link (" + floorWay + ")", floorMs, "ms", 1.2});
    }

    void printRow(const char *what, const std::string &sqliteName, const std::string &postgresName) const
    {
        const Run *sqlite = find(sqliteName);
        const Run *postgres = find(postgresName);
        if (!sqlite || !postgres)
            return;
        const double sqliteMs = ms(*sqlite);
        const double postgresMs = ms(*postgres);
        if (sqliteMs <= 0 || postgresMs <= 0)
            return;
        const auto trips = postgres->counters.find("round_trips");
        std::printf("  %-20s SQLite %9.3f ms   PostgreSQL %9.3f ms   ratio %.2fx   round trips %.1f\n", what,
                    sqliteMs, postgresMs, postgresMs / sqliteMs,
                    trips == postgres->counters.end() ? 0.0 : trips->second.value);
    }

    static double ms(const Run &run)
    {
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return benchbooks::runWindowBenchmarks(argc, argv, &reporter);
}
