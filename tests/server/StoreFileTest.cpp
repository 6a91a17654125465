#include "ServerTest.h"

#include "backend/Backends.h"
#include "sqlite/Database.h"
#include "sqlite/Query.h"
#include "store/Batch.h"
#include "store/Store.h"
#include "store/StoreLocation.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

using StoreFileTest = ServerTest;
using TextTest = BackendTest;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path &path, const std::string &bytes, std::streamoff at = 0)
{
    // Opening for both reading and writing patches bytes in place without truncating. Only when
    // that open fails, for instance because the file is missing, is the file created empty by an
    // output-only open.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out.is_open())
        out.open(path, std::ios::binary | std::ios::out);
    // Writing at an offset beyond the end extends the file; damagePage passes (page - 1) *
    // pageSize here.
    out.seekp(at);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t pragma(const std::filesystem::path &path, const char *sql)
{
    sqlite::Database db(path, sqlite::Database::Access::ReadOnly);
    sqlite::Query query(db.cached(sql));
    // The first column of the first row, or -1 when the statement yields no row.
    return query->step() ? query->integer(0) : -1;
}

// The last leaf page of a table's or index's b-tree (the one with its
// highest keys), found from its root by the right-most child pointers.
// Zero when the b-tree is a single page, which a test cannot damage alone.
std::int64_t lastLeafPage(const std::filesystem::path &path, const char *name)
{
    // The page size is read first, in its own read-only connection, because every offset below is
    // a multiple of it.
    const std::int64_t pageSize = pragma(path, "PRAGMA page_size");
    std::int64_t page = 0;
    {
        sqlite::Database db(path, sqlite::Database::Access::ReadOnly);
        sqlite::Query query(db.cached("SELECT rootpage FROM sqlite_schema WHERE name = ?"));
        query->bind(1, std::string_view(name));
        // A name that is not in sqlite_schema gives 0, as a single-page b-tree does.
        if (!query->step())
            return 0;
        page = query->integer(0);
    }
    // The walk reads file bytes directly rather than through SQLite, so the store must already be
    // closed with its log folded into the file.
    const std::string bytes = contents(path);
    for (std::int64_t root = page;;) {
        // The b-tree page header starts at the page's first byte, except on page 1, where the
        // 100-byte file header comes first. For example, page 3 with 4096-byte pages starts at
        // 8192.
        const auto at = static_cast<std::size_t>((page - 1) * pageSize + (page == 1 ? 100 : 0));
        const auto type = static_cast<unsigned char>(bytes.at(at));
        if (type == 0x0d || type == 0x0a) // table or index leaf
            return page == root ? 0 : page;
        // Any other type byte ends the walk with 0 rather than following a pointer from an unknown
        // layout.
        if (type != 0x05 && type != 0x02) // table or index interior
            return 0;
        page = 0;
        // Bytes 8 to 11 of an interior page header hold the right-most child, so the bytes 00 00
        // 01 02 give page 258.
        for (std::size_t i = 8; i < 12; ++i) // the right-most child, big-endian
            page = page * 256 + static_cast<unsigned char>(bytes.at(at + i));
    }
}

void damagePage(const std::filesystem::path &path, std::int64_t page)
{
    const std::int64_t pageSize = pragma(path, "PRAGMA page_size");
    // Overwrites the whole page with one filler byte, leaving the rest of the file as it was.
    writeFile(path, std::string(static_cast<std::size_t>(pageSize), '\x5a'), (page - 1) * pageSize);
}

struct ToolRun {
    // Stays -1 unless the tool ran and exited normally.
    int status = -1;
    std::string output; // standard output; standard error goes to the test's log
};

// addresspelgar-store with the given arguments (no shell quoting needed).
ToolRun runStoreTool(const std::string &arguments)
{
    ToolRun run;
    // Only the tool's path is quoted here; arguments reach the shell as given, so callers wrap
    // paths in single quotes themselves.
    const std::string command = std::string("'") + COLLAB_STORE_TOOL + "' " + arguments;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    // Reads until end of file, which comes when the tool closes its output.
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), read);
    const int status = pclose(pipe);
    // A tool ended by a signal also reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

unsigned mode(const std::filesystem::path &path)
{
    struct stat info {};
    // The permission bits, including setuid, setgid and sticky; 0 when stat fails, so a missing
    // file never matches an expected mode.
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(StoreFileTest, NewStoreIsCreatedInMissingFoldersReadableByItsOwnerOnly)
{
    // Three folder levels below the test folder are missing and must be created along the way.
    const auto path = folder() / "deep" / "er" / "store.sqlite";
    Variant account = login(store::StoreOptions{path, false, {}, {}}, "alice");
    account.get("AddressBooks").call("Add", {"Written"}); // the log files exist while open
    for (const char *suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(mode(path.string() + suffix), 0600u);
    }
}

TEST_F(StoreFileTest, EmptyFileAtTheStorePathBecomesAStoreReadableByItsOwnerOnly)
{
    writeFile(storePath(), "");
    // The empty file starts out readable by group and others; opening it as a store must tighten
    // it to 0600.
    std::filesystem::permissions(storePath(), std::filesystem::perms(0644));
    Variant account = login("alice");
    account.get("AddressBooks").call("Add", {"Written"}); // the log files exist while open
    for (const char *suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(mode(storePath().string() + suffix), 0600u);
    }
}

TEST_F(StoreFileTest, WhatAKilledStoreCreationLeftIsRemovedAtTheNextOpen)
{
    const std::string base = storePath().string() + ".new-";
    // A write time one minute back marks a leftover as old; Young0 keeps the present time.
    const auto aMinuteAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    const auto leave = [&](const std::string &name, bool old) {
        writeFile(name, "left");
        if (old)
            std::filesystem::last_write_time(name, aMinuteAgo);
    };
    // Abandoned: an old temporary no one holds, with its logs; a log alone.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        leave(base + "Ab3dEf" + suffix, true);
    leave(base + "gOne12-wal", true);
    // In the making: one its program holds locked, and one just made.
    leave(base + "Held00", true);
    leave(base + "Held00-wal", true);
    leave(base + "Young0", false);
    // The lock taken here acts as the creating program holding its temporary, and it lasts until
    // the close after the login.
    const int held = open((base + "Held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    login("alice");
    close(held);

    EXPECT_TRUE(std::filesystem::exists(storePath()));
    std::set<std::string> left;
    for (const auto &item : std::filesystem::directory_iterator(folder()))
        if (item.path().filename().string().starts_with("store.sqlite.new-"))
            left.insert(item.path().filename().string());
    // Removed: the old unlocked temporary with its three logs, and the lone old log. Kept: the
    // locked temporary with its log, and the young one.
    EXPECT_EQ(left, (std::set<std::string>{"store.sqlite.new-Held00", "store.sqlite.new-Held00-wal",
                                           "store.sqlite.new-Young0"}));
}

TEST_F(StoreFileTest, NewFoldersAreForTheOwnerOnlyWhateverTheUmask)
{
    // The umask is saved and restored after the loop. Each mask gets its own folder, named by the
    // mask's decimal value, so 0022 gives umask18.
    const mode_t saved = umask(0);
    for (const mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE(mask);
        umask(mask);
        const auto top = folder() / ("umask" + std::to_string(mask));
        login(store::StoreOptions{top / "inner" / "store.sqlite", false, {}, {}}, "alice");
        // Both new levels end at 0700 whatever the mask, including 0277, which removes the owner's
        // write bit.
        EXPECT_EQ(mode(top), 0700u);
        EXPECT_EQ(mode(top / "inner"), 0700u);
    }
    umask(saved);
    // A folder that was there keeps its mode.
    EXPECT_EQ(mode(folder()), 0700u); // mkdtemp's
    // Widened to 0755 before the login, so a store that reset the folder to 0700 would fail the
    // next check.
    std::filesystem::permissions(folder(), std::filesystem::perms(0755));
    login(store::StoreOptions{folder() / "store.sqlite", false, {}, {}}, "alice");
    EXPECT_EQ(mode(folder()), 0755u);
}

TEST_F(StoreFileTest, ASettingThatIsNeitherAPathNorAPostgresUriIsRefused)
{
    struct Case {
        std::string setting;
        const char *says;
    };
    const std::string path = storePath().string();
    const Case cases[] = {
        {" " + path, "its setting begins with a blank"},
        {"\t" + path, "its setting begins with a blank"},
        {"mysql://alice@db.example.org/book", "a URI of an unknown kind (mysql://)"},
        {"SQLite://" + path, "a URI of an unknown kind (sqlite://)"},
        {"postgresq1://alice@db.example.org/book", "a URI of an unknown kind (postgresq1://)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        Variant s = session(store::StoreOptions{c.setting, false, {}, {}}, "alice");
        EXPECT_THAT(failure([&] { s.invoke("Login", {Variant::omitted()}); }), ::testing::HasSubstr(c.says));
        // Not taken for a file name: nothing was made under it.
        EXPECT_FALSE(std::filesystem::exists(c.setting));
        // Neither the setting nor the plain store path that the blanks were put in front of exists
        // afterwards.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(StoreFileTest, NewStoreThatCannotBeCreatedLeavesNothingBehind)
{
    // A page cap of one stands in for a full disk: the layout does not fit.
    store::StoreOptions full{folder() / "new" / "er" / "store.sqlite", false, 1, {}};
    // With a cap of one page the store's layout does not fit, so the first Login fails while
    // creating the store.
    Variant s = session(full, "alice");
    const std::string text = failure([&] { s.invoke("Login", {Variant::omitted()}); });
    EXPECT_THAT(text, HasSubstr("Cannot open the address book store"));
    EXPECT_THAT(text, HasSubstr("the store is full"));
    // The two missing folder levels made for the store are removed again, leaving the test folder
    // empty.
    EXPECT_FALSE(std::filesystem::exists(folder() / "new"));
    EXPECT_TRUE(std::filesystem::is_empty(folder()));

    // Into a folder that was there: the folder stays, the file goes.
    full.path = folder() / "store.sqlite";
    // Through login this time, into the test folder that already existed.
    EXPECT_THAT(failure([&] { login(full, "alice"); }), HasSubstr("the store is full"));
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_TRUE(std::filesystem::is_empty(folder()));

    // And the same place takes a store once there is room.
    EXPECT_EQ(login("alice").get("AddressBooks").get("Count").int32(), 2);
}

TEST_F(StoreFileTest, DefaultLocationFollowsTheSettings)
{
    struct Case {
        const char *store, *xdg, *home;
        std::string expected;
    };
    // Cases in order: the store variable wins when set; an empty one falls through to
    // XDG_DATA_HOME; a relative XDG_DATA_HOME is ignored like an unset one, leaving
    // HOME/.local/share.
    const Case cases[] = {
        {"/srv/books.db", "/xdg", "/home/u", "/srv/books.db"},
        {"", "/xdg", "/home/u", "/xdg/addresspelgar/store.sqlite"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/addresspelgar/store.sqlite"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/addresspelgar/store.sqlite"},
    };
    const char *names[] = {store::StoreLocation::Variable, "XDG_DATA_HOME", "HOME"};
    // The three variables are saved first and restored at the end, with unset ones unset again, so
    // later tests see the environment they started with.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char *value = std::getenv(names[i]))
            saved[i] = value;
    for (const Case &c : cases) {
        const char *values[] = {c.store, c.xdg, c.home};
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(store::StoreLocation::configured().string(), c.expected);
    }
    for (int i = 0; i < 3; ++i)
        saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

TEST_P(TextTest, HostileStringsRoundTripByteForByte)
{
    // 1 MiB of the letters a to z repeated, built in place.
    std::string large(1 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 26);
    // Texts that would break quoting, placeholders, encodings or length limits in any layer that
    // treated them as more than bytes; the NUL case keeps both NULs through its explicit length of
    // 11.
    const std::string cases[] = {
        "O'Brien said \"hi\"",
        "two\nlines\r\nand\ttabs",
        "Ünïcødé — 漢字 😀",
        std::string("nul\0inside\0", 11),
        "'); DROP TABLE entry; --",
        "?1 :name @p $x %s",
        "invalid \xff\xfe utf-8",
        " padded ",
        large,
    };
    Variant books = login("alice").get("AddressBooks");
    for (const std::string &text : cases) {
        // Each text becomes a book name, a definition name, an entry display name, a field name
        // and value, and once more a value written by put over a placeholder.
        Variant book = books.call("Add", {text});
        book.get("FieldDefinitions").call("Add", {text, 1});
        Variant fields = book.get("AddressBookEntries").call("Add", {text}).get("Fields");
        fields.call("Add", {text, 1, text});
        fields.call("Add", {"Put", 1, "placeholder"}).put("Value", text);
    }

    // Read back through another connection, so the bytes come from the store.
    Variant again = login("alice").get("AddressBooks");
    // The system and personal books plus one per case, so case i is book i + 3.
    ASSERT_EQ(again.get("Count").int32(), 2 + static_cast<std::int32_t>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::string &text = cases[i];
        Variant book = again.call("Item", {static_cast<std::int32_t>(i + 3)});
        EXPECT_EQ(book.get("Name").string(), text);
        EXPECT_EQ(book.get("FieldDefinitions").call("Item", {1}).get("Name").string(), text);
        Variant entry = book.get("AddressBookEntries").call("Item", {1});
        EXPECT_EQ(entry.get("DisplayName").string(), text);
        Variant fields = entry.get("Fields");
        EXPECT_EQ(fields.call("Item", {1}).get("Name").string(), text);
        EXPECT_EQ(fields.call("Item", {1}).get("Value").string(), text);
        EXPECT_EQ(fields.call("Item", {2}).get("Value").string(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Server, TextTest, AllBackends, BackendNamer());

struct BadFile {
    const char *label;
    bool spoilsTheStore; // else it replaces the file
    void (*spoil)(const std::filesystem::path &path);
    const char *description;
};

const BadFile BadFiles[] = {
    {"text file", false,
     [](const std::filesystem::path &path) {
         std::string text;
         for (int i = 0; i < 200; ++i)
             text += "This is a letter, not a database.\n";
         // 200 lines of plain text, 6800 bytes, written where the store file was.
         writeFile(path, text);
     },
     "not a database"},
    {"foreign database", false,
     [](const std::filesystem::path &path) {
         sqlite::Database db(path, sqlite::Database::Access::ReadWriteCreate);
         // A valid SQLite file that lacks the store's tables.
         db.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES('x');");
     },
     "not an address book store"},
    {"newer store version", true,
     [](const std::filesystem::path &path) {
         sqlite::Database db(path, sqlite::Database::Access::ReadWrite);
         // user_version holds the store version; the failure must name 7.
         db.exec("PRAGMA user_version = 7");
     },
     "store version 7"},
    {"damaged pages", true,
     [](const std::filesystem::path &path) {
         // Among them the book table's, which every login reads.
         const std::int64_t pageSize = pragma(path, "PRAGMA page_size");
         // Four pages of filler starting at offset pageSize * 2, so pages 3 to 6 are overwritten.
         writeFile(path, std::string(static_cast<std::size_t>(pageSize) * 4, '\x5a'), pageSize * 2);
     },
     "damaged"},
    {"missing table", true,
     [](const std::filesystem::path &path) {
         sqlite::Database db(path, sqlite::Database::Access::ReadWrite);
         db.exec("DROP TABLE definition");
     },
     "the table 'definition' is missing"},
    {"older layout without its fields", true,
     [](const std::filesystem::path &path) {
         // The first layout kept fields in a table of their own.
         sqlite::Database db(path, sqlite::Database::Access::ReadWrite);
         // Version 1 makes the store read as the first layout, whose check then finds no field
         // table.
         db.exec("PRAGMA user_version = 1");
     },
     "the table 'field' is missing"},
    {"missing system book", true,
     [](const std::filesystem::path &path) {
         sqlite::Database db(path, sqlite::Database::Access::ReadWrite);
         // Removes the kind 2 row, the system book, and leaves the rest of the store as it was.
         db.exec("DELETE FROM book WHERE kind = 2");
     },
     "the system address book is missing"},
};

// Makes gtest print a parameter by its label.
void PrintTo(const BadFile &file, std::ostream *out)
{
    *out << file.label;
}

class BadStoreFileTest : public ServerTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadStoreFileTest, LoginFailsWithDescriptionAndLeavesTheFileAlone)
{
    {
        // A real store with some content (closing it folds the log into the file).
        Variant entries = personalBook(login("alice")).get("AddressBookEntries");
        // Twenty entries with a field each give the store pages beyond its first few for the
        // damaged-pages case to overwrite.
        for (int i = 0; i < 20; ++i)
            entries.call("Add", {"Entry " + std::to_string(i)}).get("Fields").call("Add", {"F", 1, "v"});
    }
    // A spoil that replaces the file gets no old store underneath it; one that spoils the store
    // changes it in place.
    if (!GetParam().spoilsTheStore)
        std::filesystem::remove(storePath());
    GetParam().spoil(storePath());
    // The bytes after spoiling, which the failing login must leave unchanged.
    const std::string before = contents(storePath());

    Variant s = session("alice");
    const std::string text = failure([&] { s.invoke("Login", {Variant::omitted()}); });
    EXPECT_THAT(text, HasSubstr("Cannot open the address book store"));
    EXPECT_THAT(text, HasSubstr(GetParam().description));
    // The failed Login leaves the session not logged in.
    EXPECT_THAT(failure([&] { s.get("RootAccount"); }), HasSubstr("Not logged in"));
    EXPECT_EQ(contents(storePath()), before);
}

INSTANTIATE_TEST_SUITE_P(Server, BadStoreFileTest, ::testing::ValuesIn(BadFiles), [](const auto &info) {
    // Test names are the labels with spaces turned into underscores, such as text_file.
    std::string name = info.param.label;
    for (char &c : name)
        if (c == ' ')
            c = '_';
    return name;
});

// A store of alice's: a small book first, then a large one, so that the last
// pages of the entry and field tables and of their indexes hold only rows of
// the large book. Returns when the store is closed and its log folded in.
void writeSmallThenLargeBook(const store::StoreOptions &options, const store::UserIdentity &alice)
{
    // The store is declared before the batch, so on return the batch is destroyed first and the
    // store closes afterwards, after the commit.
    store::Store store(backend::openBackend(options));
    const auto account = store.login(alice);
    store::Batch batch(store);
    const auto small = store.addBook(account.id, "Small");
    const auto kept = store.addEntry(small.id, "Kept");
    store.addField(kept.id, "Phone", 1, "100");
    const auto large = store.addBook(account.id, "Large");
    // 600 entries of three fields each, 1800 field rows, fill pages that hold nothing of the small
    // book.
    for (int e = 1; e <= 600; ++e) {
        const auto entry = store.addEntry(large.id, "Entry " + std::to_string(e));
        for (const char *name : {"Last Name", "First Name", "E-Mail Address"})
            store.addField(entry.id, name, 1, name + std::string(" of ") + std::to_string(e));
    }
    batch.commit();
}

struct DamagedPage {
    const char *label;
    const char *btree; // the table or index whose last leaf is damaged
};

void PrintTo(const DamagedPage &page, std::ostream *out)
{
    *out << page.btree;
}

class DamagedPageTest : public ServerTest, public ::testing::WithParamInterface<DamagedPage> {};

TEST_P(DamagedPageTest, LoginWorksAndOnlyTheBookOnTheDamagedPageFailsAsDamaged)
{
    writeSmallThenLargeBook(storeOptions(), user("alice"));
    // With the layout writeSmallThenLargeBook makes, this leaf holds only rows of the large book.
    const std::int64_t page = lastLeafPage(storePath(), GetParam().btree);
    ASSERT_GT(page, 0) << "the b-tree has no leaf of its own to damage";
    damagePage(storePath(), page);

    Variant account = login("alice");
    Variant books = account.get("AddressBooks");
    // The books are system, personal, Small and Large, so Small is at 3 and Large at 4.
    ASSERT_EQ(books.get("Count").int32(), 4);
    Variant large = books.call("Item", {4});
    EXPECT_EQ(large.get("Name").string(), "Large");
    // Reads the last field of the last entry, whose rows sit on the damaged leaf; the value is
    // fetched but not kept.
    auto readLastField = [&] {
        Variant entries = large.get("AddressBookEntries");
        const std::int32_t count = entries.get("Count").int32();
        Variant fields = entries.call("Item", {count}).get("Fields");
        fields.call("Item", {fields.get("Count").int32()}).get("Value");
    };
    const std::string text = failure(readLastField);
    EXPECT_THAT(text, HasSubstr("the store is damaged"));
    // Again: the failed read left the connection usable and the failure the same.
    EXPECT_THAT(failure(readLastField), HasSubstr("the store is damaged"));

    // The pages of the other books are sound and stay readable.
    Variant small = books.call("Item", {3}).get("AddressBookEntries");
    ASSERT_EQ(small.get("Count").int32(), 1);
    EXPECT_EQ(small.call("Item", {1}).get("Fields").call("Item", {1}).get("Value").string(), "100");
    Variant directory = books.call("Item", {1}).get("AddressBookEntries");
    ASSERT_EQ(directory.get("Count").int32(), 1);
    // Field 3 of a directory entry is its User ID.
    EXPECT_EQ(directory.call("Item", {1}).get("Fields").call("Item", {3}).get("Value").string(), "alice");

    // The administrator's check finds the page.
    const ToolRun check = runStoreTool("--store '" + storePath().string() + "' --check");
    // --check exits with 1 and names the damaged page as "Page N:".
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.output, HasSubstr("Page " + std::to_string(page) + ":"));
}

// One case damages the entry table and the other its entry_by_book index; the label becomes the
// test name.
INSTANTIATE_TEST_SUITE_P(Server, DamagedPageTest,
                         ::testing::Values(DamagedPage{"entry_table", "entry"},
                                           DamagedPage{"entry_index", "entry_by_book"}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(StoreFileTest, CheckSaysOkForASoundStoreAndNamesWhatIsWrongElse)
{
    writeSmallThenLargeBook(storeOptions(), user("alice"));
    const std::string store = "--store '" + storePath().string() + "' ";
    const ToolRun sound = runStoreTool(store + "--check");
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.output, "ok\n");
    // With another command: the check first, then the command.
    const ToolRun checkedDump = runStoreTool(store + "--dump --check");
    EXPECT_EQ(checkedDump.status, 0);
    EXPECT_THAT(checkedDump.output, ::testing::StartsWith("ok\n"));
    EXPECT_THAT(checkedDump.output, HasSubstr("Entry 600"));

    // A damaged store: the other commands do not run.
    const std::int64_t page = lastLeafPage(storePath(), "entry");
    damagePage(storePath(), page);
    // With damage the dump does not run: there is no "Entry 1", the exit status is 1, and the
    // report says where the check stopped.
    const ToolRun damaged = runStoreTool(store + "--check --dump");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_THAT(damaged.output, HasSubstr("Page " + std::to_string(page) + ":"));
    EXPECT_THAT(damaged.output, HasSubstr("the check stopped at the damage"));
    EXPECT_THAT(damaged.output, ::testing::Not(HasSubstr("Entry 1")));

    const auto foreign = folder() / "notes.sqlite";
    {
        sqlite::Database db(foreign, sqlite::Database::Access::ReadWriteCreate);
        db.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)");
    }
    // A database without the store's tables and a plain text file are each reported for what they
    // are.
    const ToolRun other = runStoreTool("--store '" + foreign.string() + "' --check");
    EXPECT_EQ(other.status, 1);
    EXPECT_THAT(other.output, HasSubstr("not an address book store"));

    const auto text = folder() / "letter.txt";
    writeFile(text, std::string(8192, 'x'));
    const ToolRun letter = runStoreTool("--store '" + text.string() + "' --check");
    EXPECT_EQ(letter.status, 1);
    EXPECT_THAT(letter.output, HasSubstr("not a database"));

    // A check never makes a store.
    const auto missing = folder() / "missing.sqlite";
    EXPECT_EQ(runStoreTool("--store '" + missing.string() + "' --check").status, 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// SQLite keeps a log per name a store file is opened by: a file with a
// second name (hard link) is refused by either name, to a reader too, and
// the store tool's check says so, until one name is left.
TEST_F(StoreFileTest, AStoreFileWithASecondNameIsRefusedByEitherNameUntilOneIsLeft)
{
    personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Ann"});
    const auto second = folder() / "linked.sqlite";
    // A hard link gives the same file a second name.
    ASSERT_EQ(link(storePath().c_str(), second.c_str()), 0);
    const std::string before = contents(storePath());
    struct Case {
        std::filesystem::path path;
        bool readOnly;
    };
    // Both names opened read-write, and the second also read-only, each fail with the same
    // description.
    for (const Case &c : {Case{storePath(), false}, Case{second, false}, Case{second, true}}) {
        SCOPED_TRACE(c.path.string() + (c.readOnly ? " read-only" : ""));
        store::StoreOptions options = storeOptions();
        options.path = c.path;
        options.readOnly = c.readOnly;
        const std::string text = failure([&] { login(options, "alice"); });
        EXPECT_THAT(text, HasSubstr("Cannot open the address book store '" + c.path.string() + "'"));
        EXPECT_THAT(text, HasSubstr("the file has 2 names (hard links)"));
        EXPECT_THAT(text, HasSubstr("not see each other's changes"));
    }
    const ToolRun check = runStoreTool("--store '" + second.string() + "' --check");
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.output, HasSubstr("the file has 2 names (hard links)"));
    // The refused opens left the file's bytes as they were.
    EXPECT_EQ(contents(storePath()), before);

    // Removing the first name leaves only one, and the store then opens by the second with its
    // entry intact.
    ASSERT_EQ(unlink(storePath().c_str()), 0);
    store::StoreOptions options = storeOptions();
    options.path = second;
    Variant entries = personalBook(login(options, "alice")).get("AddressBookEntries");
    ASSERT_EQ(entries.get("Count").int32(), 1);
    EXPECT_EQ(entries.call("Item", {1}).get("DisplayName").string(), "Ann");
}

// A new store is published as a second name of its temporary, which goes
// at once after: an open in that moment waits for it rather than refuse.
TEST_F(StoreFileTest, AStoreBeingPublishedUnderItsNameIsWaitedFor)
{
    login("alice");
    // Named like a creation temporary; the thread removes this second name after 300 ms, while the
    // login below is trying to open the store.
    const std::string temporary = storePath().string() + ".new-Pub123";
    ASSERT_EQ(link(storePath().c_str(), temporary.c_str()), 0);
    std::thread publisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unlink(temporary.c_str());
    });
    const std::string text = failure([&] { login("alice"); });
    publisher.join();
    // failure gives "(no failure)" when the lambda returns, so this shows the login waited and
    // then succeeded.
    EXPECT_EQ(text, "(no failure)");
}

TEST_F(StoreFileTest, FullStoreRefusesChangesAndKeepsEveryRowWhole)
{
    {
        Variant entry = personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Kept"});
        entry.get("Fields").call("Add", {"Phone", 1, "100"});
    }
    store::StoreOptions capped = storeOptions();
    // Capping at the current page count leaves no room to grow, and each 1 MiB change below needs
    // new pages.
    capped.maxPageCount = pragma(storePath(), "PRAGMA page_count");
    const std::string huge(1 << 20, 'h');

    Variant books = login(capped, "alice").get("AddressBooks");
    Variant entries = books.call("Item", {2}).get("AddressBookEntries");
    Variant phone = entries.call("Item", {1}).get("Fields").call("Item", {1});
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"add entry", [&] { entries.call("Add", {huge}); }},
        {"add field", [&] { entries.call("Item", {1}).get("Fields").call("Add", {"Big", 1, huge}); }},
        {"put value", [&] { phone.put("Value", huge); }},
        {"add book", [&] { books.call("Add", {huge}); }},
        {"new account", [&] { login(capped, huge); }},
    };
    for (const auto &[label, change] : changes) {
        SCOPED_TRACE(label);
        EXPECT_THAT(failure(change), HasSubstr("the store is full"));
    }

    // A fresh uncapped login sees the store as before: two books and one entry, whose one field is
    // still 100.
    Variant account = login("alice");
    EXPECT_EQ(account.get("AddressBooks").get("Count").int32(), 2);
    Variant kept = personalBook(account).get("AddressBookEntries");
    ASSERT_EQ(kept.get("Count").int32(), 1);
    Variant fields = kept.call("Item", {1}).get("Fields");
    ASSERT_EQ(fields.get("Count").int32(), 1);
    EXPECT_EQ(fields.call("Item", {1}).get("Value").string(), "100");
    // The failed new account left no directory entry behind.
    EXPECT_EQ(account.get("AddressBooks").call("Item", {1}).get("AddressBookEntries").get("Count").int32(), 1);
}

TEST_F(StoreFileTest, ReadOnlyStoreReadsButRefusesChanges)
{
    personalBook(login("alice")).get("AddressBookEntries").call("Add", {"Kept"});
    store::StoreOptions readOnly = storeOptions();
    readOnly.readOnly = true;

    // Read-only access still lets alice, who already exists, log in and read.
    Variant books = login(readOnly, "alice").get("AddressBooks");
    Variant entries = books.call("Item", {2}).get("AddressBookEntries");
    ASSERT_EQ(entries.get("Count").int32(), 1);
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"add book", [&] { books.call("Add", {"New"}); }},
        {"add entry", [&] { entries.call("Add", {"New"}); }},
        {"delete entry", [&] { entries.call("Item", {1}).invoke("Delete"); }},
        {"new account", [&] { login(readOnly, "bob"); }},
    };
    for (const auto &[label, change] : changes) {
        SCOPED_TRACE(label);
        EXPECT_THAT(failure(change), HasSubstr("read-only"));
    }
    // None of the refused changes reached the store.
    EXPECT_EQ(login("alice").get("AddressBooks").get("Count").int32(), 2);
    EXPECT_EQ(personalBook(login("alice")).get("AddressBookEntries").get("Count").int32(), 1);
}

} // namespace
} // namespace collab::tests
