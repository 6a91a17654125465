// Importing 10,000 and 50,000 cards (a vCard 3.0 file as an address book app exports
// it, each card giving an entry and its 13 fields) into a fresh SQLite store, as
// addresspelgar-contacts does it: the file read and checked, then the
// entries and their fields added through the automation layer; and 10,000
// into a fresh PostgreSQL store in the cluster scripts/with-postgres.sh
// starts (skipped without one). The import is one transaction (all or
// nothing), so its floor is the same import, calls and all, on plain
// objects that keep nothing (the file work and the automation layer), plus
// ONE raw commit with the store's durability: FsyncFloor.h's synced commit
// for SQLite, a one-row insert with synchronous commit over the same socket
// for PostgreSQL. The raw commit is measured after every 100 cards, in the
// same iterations, and its mean taken.
//
// And one card with 16,000 MEMBER lines (a group card), beside the same
// 16,000 MEMBER lines spread over 1,000 cards of 16 in the same iteration:
// adding fields to one entry must cost no more per field as it grows.
#include "BenchReport.h"
#include "FsyncFloor.h"
#include "PostgresBook.h"

#include "contacts/AddressBookClient.h"
#include "contacts/ContactFile.h"

#include "automation/Runtime.h"
#include "automation/ServerObject.h"
#include "automation/ServerRegistry.h"

#include "postgres/Connection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using automation::DispId;
using automation::ServerObject;
using automation::Variant;

namespace {

// Each card of the file gives one entry, and the import's progress is reported per card, so 10,000
// cards give 100 floor commits at FloorEvery = 100.
constexpr int Cards = 10000;
constexpr int ManyCards = 50000;
// 16,000 MEMBER lines, either all on one group card or 16 to a card on 16000 / 16 = 1,000 cards.
constexpr int Members = 16000;
constexpr int MembersPerSmallCard = 16;
// A floor commit is timed whenever the progress count is a multiple of this: 100, 200, … 10,000
// for the 10,000-card run; a run of fewer than 100 cards takes none and leaves its counters unset.
constexpr int FloorEvery = 100; // cards between two floor commits
// The store path or URI is handed to the server module through this environment variable; it is
// set before each import and unset after it.
constexpr const char *StoreVariable = "VALDRIN_ORVASTA_STORE";

// Builds a vCard 3.0 text of `cards` cards that differ only in their number n, so every name,
// phone, address and e-mail is unique; lines end in CRLF, and the escaped comma and \n in ORG and
// NOTE make the parser unescape.
std::string cardFile(int cards)
{
    std::string text;
    for (int i = 1; i <= cards; ++i) {
        const std::string n = std::to_string(i);
        // The card text is appended to one growing string, so the whole file is in memory before
        // the timed import starts.
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\n"
                "N:Family" + n + ";Given" + n + ";;;\r\n"
                "FN:Given" + n + " Family" + n + "\r\n"
                "ORG:Example Trading\\, Ltd.;Sales\r\n"
                "TEL;TYPE=WORK,VOICE:+1 555 01" + n + "\r\n"
                "TEL;TYPE=CELL:+1 555 02" + n + "\r\n"
                "item1.EMAIL;TYPE=INTERNET,pref:person" + n + "@example.org\r\n"
                "item1.X-ABLabel:Work\r\n"
                "ADR;TYPE=WORK:;;" + n + " Market Street;Springfield;IL;62701;USA\r\n"
                "NOTE:Met at the trade fair\\, booth " + n + ".\\nCall back in spring.\r\n"
                "END:VCARD\r\n";
    }
    return text;
}

// cards cards of members / cards MEMBER lines each.
std::string groupCards(int cards, int members)
{
    std::string text;
    // Integer division: cards that do not divide members drop the remainder; 16000 / 1 = 16000 and
    // 16000 / 1000 = 16 are exact.
    const int each = members / cards;
    for (int c = 1; c <= cards; ++c) {
        text += "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Group " + std::to_string(c) + "\r\n";
        // Every MEMBER gets its own URN: card 2, member 3 gives 100000000000 + 200000 + 3 =
        // 100000200003; the 64-bit literals keep c * 100000 from overflowing.
        for (int m = 1; m <= each; ++m)
            text += "MEMBER:urn:uuid:00000000-0000-4000-8000-" + std::to_string(100000000000LL + c * 100000LL + m) +
                    "\r\n";
        text += "END:VCARD\r\n";
    }
    return text;
}

// The plainest objects that answer the import's calls: a session, its
// account, one book collection; books and entries that count what is added
// and keep nothing else.
class PlainFields final : public ServerObject {
public:
    // Incremented by each Add; nothing added is kept.
    std::int32_t count = 0;

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {{"Count", 1, automation::PropertyGet, 0, 0},
                                       {"Add", 2, automation::Method, 3, 3}};
        return table;
    }
    // Only id 1 answers Count; every other id is taken as Add and just counts, whatever its
    // arguments.
    void invokeMember(DispId id, unsigned, std::span<Variant>, Variant *result) override
    {
        if (id == 1)
            setResult(result, Variant(count));
        else
            ++count;
    }
};

class PlainEntry final : public ServerObject {
public:
    explicit PlainEntry(std::string name) : name_(std::move(name)) {}
    // Releases the reference the entry took at construction; any handed out through Fields are the
    // callers' to release.
    ~PlainEntry() override { fields_->release(); }

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {{"DisplayName", 1, automation::PropertyGet, 0, 0},
                                       {"Fields", 2, automation::PropertyGet, 0, 0}};
        return table;
    }
    void invokeMember(DispId id, unsigned, std::span<Variant>, Variant *result) override
    {
        if (id == 1) {
            setResult(result, name_);
            return;
        }
        // The addRef gives the returned Variant its own reference, so the entry's reference stays
        // valid until its destructor releases it.
        fields_->addRef();
        setResult(result, Variant::adopt(fields_));
    }

private:
    std::string name_;
    // One field collection per entry, created with the entry and owned by it.
    PlainFields *fields_ = new PlainFields;
};

class PlainEntries final : public ServerObject {
public:
    std::int32_t count = 0;

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {{"Count", 1, automation::PropertyGet, 0, 0},
                                       {"Add", 2, automation::Method, 1, 1}};
        return table;
    }
    // Count reports the number of Adds; any other id is Add, which makes a new entry named by the
    // first argument and hands it over without keeping it, so the entry and its fields go when the
    // caller releases them.
    void invokeMember(DispId id, unsigned, std::span<Variant> args, Variant *result) override
    {
        if (id == 1) {
            setResult(result, Variant(count));
            return;
        }
        ++count;
        setResult(result, Variant::adopt(new PlainEntry(automation::stringArgument(args[0]))));
    }
};

class PlainBook final : public ServerObject {
public:
    explicit PlainBook(std::string name) : name_(std::move(name)) {}
    // The book owns its single entries collection and releases it here.
    ~PlainBook() override { entries_->release(); }

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {{"Name", 1, automation::PropertyGet, 0, 0},
                                       {"ObjType", 2, automation::PropertyGet, 0, 0},
                                       {"AddressBookEntries", 3, automation::PropertyGet, 0, 0}};
        return table;
    }
    void invokeMember(DispId id, unsigned, std::span<Variant>, Variant *result) override
    {
        if (id == 1)
            setResult(result, name_);
        else if (id == 2)
            setResult(result, Variant(std::int32_t(1)));
        else {
            // Same pattern as the entry's Fields: a reference for the caller, the book keeps its
            // own.
            entries_->addRef();
            setResult(result, Variant::adopt(entries_));
        }
    }

private:
    std::string name_;
    PlainEntries *entries_ = new PlainEntries;
};

class PlainBooks final : public ServerObject {
public:
    ~PlainBooks() override
    {
        // The collection holds one reference to each book it created through Add.
        for (PlainBook *book : books_)
            book->release();
    }

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {{"Count", 1, automation::PropertyGet, 0, 0},
                                       {"Item", 2, automation::Method | automation::PropertyGet, 1, 1},
                                       {"Add", 3, automation::Method, 1, 1}};
        return table;
    }
    // Count gives the size; Item is 1-based, so Item(1) is books_[0], and 0 or a number past the
    // size makes at() throw std::out_of_range; any other id is Add, which appends a new named
    // book.
    void invokeMember(DispId id, unsigned, std::span<Variant> args, Variant *result) override
    {
        if (id == 1) {
            setResult(result, Variant(std::int32_t(books_.size())));
            return;
        }
        PlainBook *book;
        if (id == 2) {
            book = books_.at(std::size_t(automation::integerArgument(args[0]) - 1));
        } else {
            book = new PlainBook(automation::stringArgument(args[0]));
            books_.push_back(book);
        }
        // Both Item and Add hand back a book the collection keeps, so the caller gets an added
        // reference.
        book->addRef();
        setResult(result, Variant::adopt(book));
    }

private:
    std::vector<PlainBook *> books_;
};

// The session, which is its own account: Login, RootAccount, AddressBooks.
class PlainSession final : public ServerObject {
public:
    ~PlainSession() override { books_->release(); }

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {{"Login", 1, automation::Method, 0, 1},
                                       {"RootAccount", 2, automation::PropertyGet, 0, 0},
                                       {"AddressBooks", 3, automation::PropertyGet, 0, 0}};
        return table;
    }
    // Login (id 1) sets no result and always succeeds; RootAccount returns the session itself,
    // with a reference added for the caller, since the session doubles as its account.
    void invokeMember(DispId id, unsigned, std::span<Variant>, Variant *result) override
    {
        if (id == 2) {
            addRef();
            setResult(result, Variant::adopt(this));
        } else if (id == 3) {
            books_->addRef();
            setResult(result, Variant::adopt(books_));
        }
    }

private:
    PlainBooks *books_ = new PlainBooks;
};

// The import as the program makes it, from the file's bytes on; the
// number of changes it committed (entries and fields).
std::int64_t importText(const std::string &text, const contacts::AddressBookClient::Progress &progress = {})
{
    const std::vector<contacts::Record> records = contacts::ContactFile::parse(text, "bench.vcf");
    contacts::AddressBookClient client;
    client.importRecords("Imported", records, progress);
    // The count is taken from the parsed records, not from the store: each record counts itself
    // plus its fields, so a record of 13 fields adds 14.
    std::int64_t changes = 0;
    for (const contacts::Record &record : records)
        changes += 1 + std::int64_t(record.fields.size());
    return changes;
}

// Times the same import while a factory under the session program id builds a PlainSession, and
// removes that factory afterwards, so the store-backed import of the next iteration does not get
// the plain objects.
double timePlainImport(const std::string &text)
{
    automation::ServerRegistry::instance().registerFactory(contacts::SessionProgId, [](automation::Dispatch **object) {
        *object = new PlainSession;
        return automation::S_Ok;
    });
    const auto start = std::chrono::steady_clock::now();
    importText(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    automation::ServerRegistry::instance().unregisterFactory(contacts::SessionProgId);
    return seconds;
}

void BM_ImportCards_Sqlite(benchmark::State &state)
{
    // The file is built once, outside the iterations, so its construction is not timed.
    const std::string text = cardFile(int(state.range(0)));
    benchbooks::FloorProbe floor;
    double syncSeconds = 0;
    int floorCommits = 0;
    double plainSeconds = 0;
    std::int64_t changes = 0;
    // Initialized once around all iterations, so start-up and shutdown are not in the figure.
    automation::initialize();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh store, where the registered server module opens it.
        char pattern[] = "/tmp/addresspelgar-contacts-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            state.SkipWithError("no temporary folder");
            break;
        }
        const std::filesystem::path folder(pattern);
        // The store file does not exist yet; the path only tells the server module where to make
        // it.
        setenv(StoreVariable, (folder / "store.sqlite").c_str(), 1);
        state.ResumeTiming();

        try {
            // The callback runs inside the timed import; the pause and resume keep the floor
            // commit out of the import's figure while still taking it at the same moments, against
            // the same disk.
            changes = importText(text, [&](std::size_t done, std::size_t) {
                if (done % FloorEvery != 0)
                    return;
                state.PauseTiming();
                // The raw commit, beside the import's changes.
                syncSeconds += floor.commit();
                ++floorCommits;
                state.ResumeTiming();
            });
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
        }

        // The plain-object import and the folder's removal are both untimed, so the benchmark's
        // own figure is the store-backed import alone.
        state.PauseTiming();
        plainSeconds += timePlainImport(text);
        std::filesystem::remove_all(folder);
        unsetenv(StoreVariable);
        state.ResumeTiming();
    }
    automation::uninitialize();
    // Without a floor commit there is no mean to report, so the counters are left out; the
    // reporter skips runs whose commit_ms is not above zero.
    if (state.iterations() > 0 && floorCommits > 0) {
        state.counters["changes"] = double(changes);
        state.counters["commit_ms"] = syncSeconds / floorCommits * 1e3;
        state.counters["plain_ms"] = plainSeconds / double(state.iterations()) * 1e3;
    }
}
// One iteration per size, in wall-clock time, since the synced commits wait on the disk rather
// than the CPU.
BENCHMARK(BM_ImportCards_Sqlite)
    ->Arg(Cards)
    ->Arg(ManyCards)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ImportCards_Postgres(benchmark::State &state)
{
    if (!benchbooks::PostgresBook::available()) {
        state.SkipWithError(benchbooks::PostgresBook::missing().c_str());
        return;
    }
    const std::string text = cardFile(int(state.range(0)));
    double commitSeconds = 0;
    int floorCommits = 0;
    double plainSeconds = 0;
    std::int64_t changes = 0;
    automation::initialize();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<benchbooks::PostgresBook> book;
        std::optional<collab::postgres::Connection> raw;
        try {
            // A fresh store (its people's bench role logs in; its one book
            // is not the one imported into), and the floor's own table.
            book.emplace(1);
            // A separate administrator connection, outside the import, carries the floor commits
            // over its own session.
            raw.emplace(book->adminUri());
            // synchronous_commit is set for this session only, so each later INSERT, in
            // autocommit, waits for its commit record to be flushed as the import's commit does.
            raw->script("SET synchronous_commit = on; CREATE TABLE floor(x integer)");
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
        // The import reaches the store through the session URI, under the bench role rather than
        // the administrator.
        setenv(StoreVariable, book->sessionUri().c_str(), 1);
        state.ResumeTiming();

        try {
            changes = importText(text, [&](std::size_t done, std::size_t) {
                if (done % FloorEvery != 0)
                    return;
                state.PauseTiming();
                const auto start = std::chrono::steady_clock::now();
                // One single-row autocommit insert is one durable commit; only this call is timed.
                raw->exec("INSERT INTO floor VALUES (1)");
                commitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++floorCommits;
                state.ResumeTiming();
            });
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
        }

        state.PauseTiming();
        plainSeconds += timePlainImport(text);
        unsetenv(StoreVariable);
        // The floor connection is closed before the store is torn down.
        raw.reset();
        book.reset();
        state.ResumeTiming();
    }
    automation::uninitialize();
    if (state.iterations() > 0 && floorCommits > 0) {
        state.counters["changes"] = double(changes);
        state.counters["commit_ms"] = commitSeconds / floorCommits * 1e3;
        state.counters["plain_ms"] = plainSeconds / double(state.iterations()) * 1e3;
    }
}
BENCHMARK(BM_ImportCards_Postgres)->Arg(Cards)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh store for one import, removed afterwards.
class FreshStore {
public:
    // Creates an empty temporary folder and points the store variable at a store file inside it;
    // throws if the folder cannot be made.
    FreshStore()
    {
        char pattern[] = "/tmp/addresspelgar-contacts-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        setenv(StoreVariable, (folder_ / "store.sqlite").c_str(), 1);
    }
    // Unsets the variable and removes the folder; the error_code overload keeps remove_all from
    // throwing out of the destructor.
    ~FreshStore()
    {
        unsetenv(StoreVariable);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

// The duration is taken before store's destructor runs at return, so removing the folder is not
// timed.
double timeImport(const std::string &text)
{
    const FreshStore store;
    const auto start = std::chrono::steady_clock::now();
    importText(text);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImportGroupCard_Sqlite(benchmark::State &state)
{
    // The same 16,000 MEMBER lines, once on a single card and once on 1,000 cards of 16.
    const std::string group = groupCards(1, Members);
    const std::string spread = groupCards(Members / MembersPerSmallCard, Members);
    double spreadSeconds = 0;
    automation::initialize();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<FreshStore> store;
        // Built while timing is paused, so making the folder is not in the group figure.
        store.emplace();
        state.ResumeTiming();
        try {
            importText(group);
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
        }
        state.PauseTiming();
        // The group's store goes first, so the spread import gets its own empty store instead of
        // the one the group was imported into.
        store.reset();
        // The spread import is timed by hand while the benchmark's clock is paused, in the same
        // iteration, and reported as spread_ms.
        spreadSeconds += timeImport(spread);
        state.ResumeTiming();
    }
    automation::uninitialize();
    if (state.iterations() > 0)
        state.counters["spread_ms"] = spreadSeconds / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_ImportGroupCard_Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class ContactsReporter : public benchbooks::TableReporter {
protected:
    // Prints one line per card import that ran and records it as a goal against its floor, then
    // the group card against the spread cards.
    void printTable() override
    {
        const struct {
            const char *store;
            const char *benchmark;
            int cards;
            const char *commit;
        } imports[] = {{"SQLite", "BM_ImportCards_Sqlite", Cards, "synced raw commit"},
                       {"SQLite", "BM_ImportCards_Sqlite", ManyCards, "synced raw commit"},
                       {"PostgreSQL", "BM_ImportCards_Postgres", Cards, "raw commit, synchronous_commit on"}};
        for (const auto &import : imports) {
            // Google Benchmark names each run after its argument, e.g.
            // "BM_ImportCards_Sqlite/50000".
            const std::string run = std::string(import.benchmark) + "/" + std::to_string(import.cards);
            if (!find(run) || counter(run, "commit_ms") <= 0)
                continue; // filtered out, failed, or no cluster
            // Example: a 180 ms import with plain_ms 120 and commit_ms 2.5 gives a floor of 122.5
            // ms and a ratio of 180 / 122.5 ≈ 1.47.
            const double figureMs = seconds(run) * 1e3;
            const double changes = counter(run, "changes");
            const double commitMs = counter(run, "commit_ms");
            const double plainMs = counter(run, "plain_ms");
            // The import is one transaction: its floor commits once.
            const double floorMs = plainMs + commitMs;
            std::printf("\nImporting %d cards (%.0f changes) into a %s store: %.0f ms; the same import on plain "
                        "objects %.1f ms + one %s %.2f ms = %.1f ms; ratio %.2f\n\n",
                        import.cards, changes, import.store, figureMs, plainMs, import.commit, commitMs, floorMs,
                        floorMs > 0 ? figureMs / floorMs : 0.0);
            char baseline[200];
            std::snprintf(baseline, sizeof baseline, "plain-object import + 1 %s, same run", import.commit);
            char goal[200];
            std::snprintf(goal, sizeof goal, "Import %d cards (vCard 3.0; an entry + 13 fields each), %s",
                          import.cards, import.store);
            // The goal compares the import's milliseconds with the floor's, with 1.5 passed as the
            // last field.
            benchbooks::recordGoal({goal, figureMs, baseline, floorMs, "ms", 1.5});
        }
        // The group run is not checked for presence, so a filtered-out group benchmark is still
        // printed from whatever seconds and counter return for it.
        const std::string group = "BM_ImportGroupCard_Sqlite";
        const double groupMs = seconds(group) * 1e3;
        const double spreadMs = counter(group, "spread_ms");
        std::printf("\nOne card of %d MEMBER lines: %.0f ms; the same lines on %d cards of %d: %.0f ms\n\n", Members,
                    groupMs, Members / MembersPerSmallCard, MembersPerSmallCard, spreadMs);
        char baseline[200];
        std::snprintf(baseline, sizeof baseline, "the same %d MEMBER lines on cards of %d, same run", Members,
                      MembersPerSmallCard);
        // Linear: a field costs the same on a large entry as on small ones
        // (the small cards even pay an entry each).
        benchbooks::recordGoal({"Import a group card of 16,000 MEMBER lines, SQLite", groupMs, baseline, spreadMs,
                                "ms", 1.5});
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The reporter prints its table and records the goals from the finished runs once
    // runBenchmarks has run them.
    ContactsReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
