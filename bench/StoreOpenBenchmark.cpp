// Opening a SQLite store: a session created, Login (which opens the store),
// then the account's own small book shown, on a store of 300,000 entries x 8
// fields beside the same on a store of a few entries, in the same run. The
// cost must follow the book shown, not the size of the file; with a cold
// cache too (the file's pages dropped before each round). And what does
// grow with the file, in seconds per GB: SQLite's quick check, which a check
// of every page at each open would cost, and the administrator's full check
// (addresspelgar-store --check).
#include "BenchBooks.h"
#include "BenchReport.h"

#include "automation/Runtime.h"
#include "automation/Variant.h"
#include "backend/Backends.h"
#include "backend/sqlite/SqliteSchema.h"
#include "objects/Session.h"
#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "store/Batch.h"
#include "store/Store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <unistd.h>

using automation::Variant;

namespace {

constexpr int LargeStore = 300000; // entries of the other book
constexpr int SmallStore = 5;
constexpr int OwnEntries = 10; // in the personal book, the one shown

// A store in a fresh temporary folder: the bench user's account, its
// personal book with OwnEntries entries, and the bench book with `entries`
// entries, all of 8 fields. Removed on destruction.
class BenchStore {
public:
    explicit BenchStore(int entries)
    {
        char pattern[] = "/tmp/addresspelgar-open-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        folder_ = pattern;
        options_.path = folder_ / "store.sqlite";
        collab::store::Store store(collab::backend::openBackend(options_));
        const std::int64_t account = store.login(benchbooks::benchUser()).id;
        // One transaction: seconds, where a commit per change would take
        // minutes.
        collab::store::Batch batch(store);
        std::int64_t personal = 0;
        for (const collab::store::BookRecord &book : store.books(account))
            if (book.kind == collab::store::BookKind::Own && personal == 0)
                personal = book.id;
        fill(store, personal, OwnEntries);
        fill(store, store.addBook(account, benchbooks::BookName).id, entries);
        batch.commit();
    }
    ~BenchStore()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    BenchStore(const BenchStore &) = delete;
    BenchStore &operator=(const BenchStore &) = delete;

    const collab::store::StoreOptions &options() const { return options_; }
    double megabytes() const { return double(std::filesystem::file_size(options_.path)) / (1024.0 * 1024.0); }

    // Drops the file's pages from the page cache, as after a reboot. Only
    // this file's: the machine's other work keeps its cache.
    void dropFromCache() const
    {
        const int fd = ::open(options_.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open the store file");
        ::fdatasync(fd); // dirty pages would stay
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

private:
    static void fill(collab::store::Store &store, std::int64_t bookId, int entries)
    {
        for (int e = 1; e <= entries; ++e) {
            const std::int64_t entryId = store.addEntry(bookId, benchbooks::fieldValue(e, 0)).id;
            for (int f = 0; f < benchbooks::FieldsPerEntry; ++f)
                store.addField(entryId, benchbooks::fieldName(f), 1, benchbooks::fieldValue(e, f));
        }
    }

    std::filesystem::path folder_;
    collab::store::StoreOptions options_;
};

// Each store is built once per run, at its first use, and removed at exit.
const BenchStore &benchStore(int entries)
{
    static std::map<int, std::unique_ptr<BenchStore>> stores;
    auto &store = stores[entries];
    if (!store)
        store = std::make_unique<BenchStore>(entries);
    return *store;
}

// What the program does at start on the server's side: a session, Login, the
// account's books, and the first book of its own shown (every entry's fields
// read as the display refresh reads them). Everything is released at the
// end, so the store is closed again.
void openLoginAndShowOwnBook(const collab::store::StoreOptions &store)
{
    collab::objects::SessionOptions options;
    options.store = store;
    options.user = benchbooks::benchUser();
    const Variant session = Variant::adopt(collab::objects::Session::create(options));
    session.invoke("Login", {Variant::omitted()});
    const Variant own = session.get("RootAccount").get("AddressBooks").call("Item", {Variant(2)});
    benchmark::DoNotOptimize(benchbooks::refreshWalk(own));
}

void BM_OpenLogin(benchmark::State &state)
{
    const BenchStore &store = benchStore(int(state.range(0)));
    automation::initialize();
    for (auto _ : state)
        openLoginAndShowOwnBook(store.options());
    automation::uninitialize();
    state.counters["file_MB"] = store.megabytes();
}
BENCHMARK(BM_OpenLogin)->Arg(SmallStore)->Arg(LargeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenLogin_ColdCache(benchmark::State &state)
{
    const BenchStore &store = benchStore(int(state.range(0)));
    automation::initialize();
    for (auto _ : state) {
        state.PauseTiming();
        store.dropFromCache();
        state.ResumeTiming();
        openLoginAndShowOwnBook(store.options());
    }
    automation::uninitialize();
    state.counters["file_MB"] = store.megabytes();
}
BENCHMARK(BM_OpenLogin_ColdCache)
    ->Arg(SmallStore)
    ->Arg(LargeStore)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

constexpr const char *QuickCheckSql = "PRAGMA quick_check";

// What checking every page at each open would add to it, for comparison.
void BM_QuickCheck(benchmark::State &state)
{
    const BenchStore &store = benchStore(int(state.range(0)));
    for (auto _ : state) {
        collab::sqlite::Database db(store.options().path, collab::sqlite::Database::Access::ReadOnly);
        collab::sqlite::Query check(db.cached(QuickCheckSql));
        if (!check->step() || check->text(0) != "ok")
            state.SkipWithError("the bench store is damaged");
    }
    state.counters["file_MB"] = store.megabytes();
}
BENCHMARK(BM_QuickCheck)->Arg(LargeStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// addresspelgar-store --check's work (SQLite's integrity check of every
// page) on the large store, with the file in the page cache (range 1 = 0)
// or read from the disk (range 1 = 1).
void BM_IntegrityCheck(benchmark::State &state)
{
    const BenchStore &store = benchStore(int(state.range(0)));
    for (auto _ : state) {
        if (state.range(1)) {
            state.PauseTiming();
            store.dropFromCache();
            state.ResumeTiming();
        }
        collab::sqlite::Database db(store.options().path, collab::sqlite::Database::Access::ReadOnly);
        if (!collab::backend::SqliteSchema::integrityProblems(db).empty())
            state.SkipWithError("the bench store is damaged");
    }
    state.counters["file_MB"] = store.megabytes();
}
BENCHMARK(BM_IntegrityCheck)
    ->Args({LargeStore, 0})
    ->Args({LargeStore, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

class OpenReporter : public benchbooks::TableReporter {
protected:
    void printTable() override
    {
        const std::string large = "/" + std::to_string(LargeStore), small = "/" + std::to_string(SmallStore);
        const double largeMs = seconds("BM_OpenLogin" + large) * 1e3;
        const double smallMs = seconds("BM_OpenLogin" + small) * 1e3;
        const double coldLargeMs = seconds("BM_OpenLogin_ColdCache" + large) * 1e3;
        const double coldSmallMs = seconds("BM_OpenLogin_ColdCache" + small) * 1e3;
        const double quickS = seconds("BM_QuickCheck" + large);
        const double checkS = seconds("BM_IntegrityCheck" + large + "/0");
        const double coldCheckS = seconds("BM_IntegrityCheck" + large + "/1");
        const double checkMB = counter("BM_IntegrityCheck" + large + "/0", "file_MB");
        std::printf("\nOpen + Login + the own book (%d entries), %.0f MB store beside a %.2f MB one:\n"
                    "  cached     %9.2f ms beside %9.2f ms = %5.2fx\n"
                    "  cold cache %9.2f ms beside %9.2f ms = %5.2fx\n",
                    OwnEntries, counter("BM_OpenLogin" + large, "file_MB"),
                    counter("BM_OpenLogin" + small, "file_MB"), largeMs, smallMs,
                    smallMs > 0 ? largeMs / smallMs : 0, coldLargeMs, coldSmallMs,
                    coldSmallMs > 0 ? coldLargeMs / coldSmallMs : 0);
        if (checkMB > 0) {
            const auto perGB = [&](double s) { return s / checkMB * 1024.0; };
            std::printf("Checks of the whole %.0f MB store:\n"
                        "  quick check, cached (were it at each open) %7.2f s = %6.2f s per GB\n"
                        "  full check (--check), cached              %7.2f s = %6.2f s per GB\n"
                        "  full check (--check), cold cache          %7.2f s = %6.2f s per GB\n\n",
                        checkMB, quickS, perGB(quickS), checkS, perGB(checkS), coldCheckS, perGB(coldCheckS));
        }
        benchbooks::recordGoal({"Open + Login, 300k-entry store", largeMs, "same on a small store", smallMs, "ms",
                                1.5});
    }
};

} // namespace

int main(int argc, char **argv)
{
    OpenReporter reporter;
    return benchbooks::runBenchmarks(argc, argv, &reporter);
}
