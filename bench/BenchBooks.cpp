/*
 * Builds the bench book in each kind of server and gives benchmarks a way to reach it. SqliteBook
 * fills a store file in a temporary folder on a connection of its own, and fillScripted fills the
 * in-memory double with the same names and values. StoredBook::install registers a session factory
 * whose sessions open that store; given a counter, it wraps each session in a CountingProxy, which
 * counts calls on the session and on each object those calls return. refreshWalk repeats the
 * window's refresh calls through any session and counts them by hand.
 */
#include "BenchBooks.h"

#include "PostgresBook.h"

#include "backend/Backends.h"
#include "objects/Session.h"
#include "store/Batch.h"
#include "store/Store.h"

#include "automation/Conversions.h"
#include "automation/Dispatch.h"
#include "automation/ServerRegistry.h"
#include "automation/Text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>

namespace benchbooks {

namespace {

// Each entry gets these eight fields in this order, and every name in ColumnFields appears here
// once, so a refresh matches each column once per entry.
const char *const FieldNames[FieldsPerEntry] = {"Last Name", "Nickname",   "First Name",     "Office Phone Number",
                                                "User ID",   "Department", "E-Mail Address", "Test Field"};

collab::objects::SessionOptions sessionOptions(const collab::store::StoreOptions &store)
{
    collab::objects::SessionOptions options;
    options.store = store;
    options.user = benchUser();
    return options;
}

// Stands between the caller and a server object: counts each call, then
// passes it on; an object a call returns comes back wrapped as well, so
// everything reached from one wrapped object is counted.
class CountingProxy final : public automation::Dispatch {
public:
    // Adopts the caller's reference to inner; the result has one reference.
    static automation::Dispatch *wrap(automation::Dispatch *inner, std::int64_t &calls)
    {
        // The proxy takes over the caller's reference to inner and starts with the one reference
        // it hands back; the destructor releases inner.
        return new CountingProxy(inner, calls);
    }

    std::uint32_t addRef() noexcept override { return ++references_; }
    std::uint32_t release() noexcept override
    {
        const std::uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // Name lookups pass straight through and are not counted; only invoke adds to the count.
    automation::HResult idOfName(std::string_view name, automation::DispId &id) noexcept override
    {
        return inner_->idOfName(name, id);
    }

    automation::HResult invoke(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                               automation::Variant *result, automation::ExceptionInfo &exception) noexcept override
    {
        // Counted before forwarding, so a call that fails counts as well.
        ++calls_;
        const automation::HResult status = inner_->invoke(id, flags, args, result, exception);
        // Only a successful call that returns an object is wrapped, and the new proxy shares this
        // counter, so calls on it and on what it returns add to the same total.
        if (status == automation::S_Ok && result && result->isObject()) {
            automation::Dispatch *object = result->object();
            object->addRef(); // the proxy's, as *result drops its own
            *result = automation::Variant::adopt(wrap(object, calls_));
        }
        return status;
    }

    std::uint64_t itemIdentity() noexcept override { return inner_->itemIdentity(); }

private:
    CountingProxy(automation::Dispatch *inner, std::int64_t &calls) : inner_(inner), calls_(calls) {}
    ~CountingProxy() { inner_->release(); }

    automation::Dispatch *inner_;
    std::int64_t &calls_;
    std::uint32_t references_ = 1;
};

// A book of `entries` entries, FieldsPerEntry fields each, in one transaction.
void fillBook(collab::store::Store &store, std::int64_t accountId, const std::string &name, int entries)
{
    // The batch groups the book, its entries and all their fields into one transaction, committed
    // only after the last field is added.
    collab::store::Batch batch(store);
    const auto book = store.addBook(accountId, name);
    for (int e = 1; e <= entries; ++e) {
        const auto entry = store.addEntry(book.id, fieldValue(e, 0));
        for (int f = 0; f < FieldsPerEntry; ++f)
            store.addField(entry.id, FieldNames[f], 1, fieldValue(e, f));
    }
    batch.commit();
}

} // namespace

const char *fieldName(int field)
{
    return FieldNames[field];
}

std::string fieldValue(int entry, int field)
{
    // For example, entry 12 with field 3 (Office Phone Number) gives "Offi-12"; field 0 gives
    // "Last-12", which is also the display name.
    return std::string(FieldNames[field]).substr(0, 4) + "-" + std::to_string(entry);
}

collab::store::UserIdentity benchUser()
{
    collab::store::UserIdentity user;
    user.userId = "bench";
    user.name = "Bench Mark";
    user.firstName = "Bench";
    user.lastName = "Mark";
    user.email = "bench@example.org";
    return user;
}

StoredBook::~StoredBook()
{
    // Unregisters the factory even when install was never called on this book.
    uninstall();
}

automation::Variant StoredBook::session() const
{
    // Each call opens a new session on the store and logs it in, with no counting proxy, whether
    // or not install was called.
    automation::Variant session = automation::Variant::adopt(collab::objects::Session::create(sessionOptions(store_)));
    session.invoke("Login", {automation::Variant::omitted()});
    return session;
}

void StoredBook::install(std::int64_t *calls) const
{
    const auto options = sessionOptions(store_);
    // The factory keeps copies of the options and the counter pointer; each object it creates is a
    // new session, wrapped for counting only when calls is non-null.
    automation::ServerRegistry::instance().registerFactory(
        "ValdrinOrvastaSession", [options, calls](automation::Dispatch **object) {
            *object = collab::objects::Session::create(options);
            if (calls)
                *object = CountingProxy::wrap(*object, *calls);
            return automation::S_Ok;
        });
}

void StoredBook::uninstall() const
{
    automation::ServerRegistry::instance().unregisterFactory("ValdrinOrvastaSession");
}

SqliteBook::SqliteBook(int entries)
{
    // mkdtemp replaces the Xs in place, so folder_ takes the created name; the store file sits
    // inside it, and the destructor removes the whole folder.
    char pattern[] = "/tmp/addresspelgar-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    store_.path = folder_ / "store.sqlite";

    addBook(BookName, entries);
}

void SqliteBook::addBook(const std::string &name, int entries) const
{
    // A Store of its own, destroyed when this function returns.
    collab::store::Store store(collab::backend::openBackend(store_));
    fillBook(store, store.login(benchUser()).id, name, entries);
}

SqliteBook::~SqliteBook()
{
    std::error_code ignored;
    // Errors are ignored, so a leftover folder never makes the destructor throw.
    std::filesystem::remove_all(folder_, ignored);
}

void fillScripted(scripted::ScriptedServer &server, int entries)
{
    scripted::Book system;
    system.name = "Global Address List";
    system.objType = 2;
    scripted::Entry me;
    me.displayName = "Bench Mark";
    me.fields.push_back({"Last Name", automation::Variant("Mark")});
    system.entries.push_back(std::move(me));

    scripted::Book book;
    book.name = BookName;
    book.entries.reserve(static_cast<std::size_t>(entries));
    for (int e = 1; e <= entries; ++e) {
        scripted::Entry entry;
        entry.displayName = fieldValue(e, 0);
        for (int f = 0; f < FieldsPerEntry; ++f)
            entry.fields.push_back({FieldNames[f], automation::Variant(fieldValue(e, f))});
        book.entries.push_back(std::move(entry));
    }
    // Replaces any books the server held, so the system book is Item 1 and the bench book is Item
    // 2.
    server.books() = {std::move(system), std::move(book)};
}

std::unique_ptr<StoredBook> storedBook(Server server, int entries)
{
    switch (server) {
    case Server::Sqlite:
        return std::make_unique<SqliteBook>(entries);
    case Server::Postgres:
        return std::make_unique<PostgresBook>(entries);
    case Server::Scripted:
        break;
    }
    // Reached for Server::Scripted, and for any value outside the switch.
    throw std::invalid_argument("the scripted server keeps no store");
}

InstalledBook::InstalledBook(Server server, int entries)
{
    if (server == Server::Scripted) {
        scripted_ = std::make_unique<scripted::ScriptedServer>();
        fillScripted(*scripted_, entries);
        scripted_->setRecording(false);
        scripted_->install();
    } else {
        stored_ = storedBook(server, entries);
        stored_->install();
    }
}

InstalledBook::~InstalledBook() = default;

automation::Variant benchBook(const automation::Variant &session)
{
    const automation::Variant books = session.get("RootAccount").get("AddressBooks");
    const int count = automation::toInt32(books.get("Count"));
    // Item is 1-based; the first book whose name equals BookName exactly is returned.
    for (int i = 1; i <= count; ++i) {
        automation::Variant book = books.call("Item", {automation::Variant(i)});
        if (automation::toText(book.get("Name")) == BookName)
            return book;
    }
    throw std::runtime_error("the bench book is missing");
}

automation::Variant benchEntries(const automation::Variant &session)
{
    return benchBook(session).get("AddressBookEntries");
}

std::int64_t refreshWalk(const automation::Variant &book)
{
    using automation::Variant;
    // Starts at two: the AddressBookEntries get and the Count get.
    std::int64_t calls = 2;
    const Variant entries = book.get("AddressBookEntries");
    const int count = automation::toInt32(entries.get("Count"));
    for (int r = 1; r <= count; ++r) {
        const Variant fields = entries.call("Item", {Variant(r)}).get("Fields");
        const int fieldCount = automation::toInt32(fields.get("Count"));
        // Item, Fields and the fields' Count for this entry.
        calls += 3;
        for (int j = 1; j <= fieldCount; ++j) {
            for (const std::string_view column : ColumnFields) {
                // The name is fetched again for each column, two calls each time, rather than once
                // per field.
                const std::string name = automation::toText(fields.call("Item", {Variant(j)}).get("Name"));
                calls += 2;
                if (automation::equalsIgnoreAsciiCase(name, column)) {
                    benchmark::DoNotOptimize(automation::toText(fields.call("Item", {Variant(j)}).get("Value")));
                    // For 1,000 entries of 8 fields: each entry costs 3 + 8 x 6 x 2 = 99 calls,
                    // plus 12 for its six matching fields, 111 in all, so the walk returns 2 +
                    // 111,000 = 111,002.
                    calls += 2;
                }
            }
        }
    }
    return calls;
}

} // namespace benchbooks
