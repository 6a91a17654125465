/*
 * Tests how the store setting is read: where the settings file lies, how its lines become a store
 * path or URI, the file-and-line errors for bad lines, and the order of variable, file and
 * default. SetUp saves four environment variables, points XDG_CONFIG_HOME at a config folder
 * inside the test's temp folder, sets HOME to /home/u and unsets the store variable and
 * XDG_DATA_HOME, so expected paths can be written out in full. TearDown puts the variables back.
 * read() writes the file, asks StoreSettings for the store and turns a StoreSettingsError into
 * text, so one string comparison covers success and failure.
 */
#include "ServerTest.h"

#include "objects/Session.h"
#include "store/StoreLocation.h"
#include "store/StoreSettings.h"

#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <optional>

namespace collab::tests {
namespace {

using ::testing::HasSubstr;
using store::StoreLocation;
using store::StoreSettings;
using store::StoreSettingsError;

// Each test has a config folder of its own in its temp folder as
// XDG_CONFIG_HOME; the variables the settings depend on are put back after.
class StoreSettingsTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // The values are saved before any is changed, and a variable that was not set is saved as
        // nullopt.
        for (const char *name : {StoreLocation::Variable, "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"}) {
            const char *value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // With the store variable unset, the file and the default decide; HOME is a fixed folder
        // so "~" and the default paths expand to known text such as /home/u/.config.
        unsetenv(StoreLocation::Variable);
        setenv("XDG_CONFIG_HOME", (folder() / "config").c_str(), 1);
        setenv("HOME", "/home/u", 1);
        unsetenv("XDG_DATA_HOME");
    }

    void TearDown() override
    {
        // A nullopt is unset rather than set to an empty string, since an empty store variable
        // makes configured() throw, as a test below shows.
        for (const auto &[name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        ServerTest::TearDown();
    }

    std::filesystem::path settingsFile() const { return folder() / "config" / "addresspelgar" / "addresspelgar.conf"; }

    void writeSettings(const std::string &content) const
    {
        // The parent folder is made first so writeSettings works before any file exists; the
        // ofstream truncates, so each call replaces the whole content.
        std::filesystem::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << content;
    }

    // The store the file names, or the error's text.
    std::string read(const std::string &content) const
    {
        writeSettings(content);
        try {
            // A file with no store line gives an empty optional, shown as "(none)" so a case table
            // can hold it as a plain string.
            return StoreSettings::store().value_or("(none)");
        } catch (const StoreSettingsError &error) {
            return std::string("error: ") + error.what();
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StoreSettingsTest, FileIsReadFromTheConfigFolder)
{
    EXPECT_EQ(StoreSettings::file(), settingsFile());
    // A relative XDG_CONFIG_HOME is not used: the file falls back to $HOME/.config, the same as
    // when the variable is unset.
    setenv("XDG_CONFIG_HOME", "relative/config", 1); // ignored, as the XDG rules ask
    EXPECT_EQ(StoreSettings::file(), "/home/u/.config/addresspelgar/addresspelgar.conf");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(StoreSettings::file(), "/home/u/.config/addresspelgar/addresspelgar.conf");
}

TEST_F(StoreSettingsTest, StoreLineNamesTheStore)
{
    struct Case {
        const char *shows, *content, *store;
    };
    // Blanks and CR are trimmed, # lines and blank lines are skipped, the value is split at the
    // first '=' only, a leading ~ is expanded from HOME, and the postgres scheme is matched in any
    // letter case.
    const Case cases[] = {
        {"path, blanks trimmed", "  store  =  /srv/books.sqlite  \n", "/srv/books.sqlite"},
        {"comments and blank lines", "# where the books are\n\n\t# indented\nstore=/a/b.sqlite", "/a/b.sqlite"},
        {"CRLF lines", "# team\r\nstore = postgresql://dscully@db/addressbooks?sslmode=verify-full\r\n",
         "postgresql://dscully@db/addressbooks?sslmode=verify-full"},
        {"scheme in any case", "store = POSTGRES://db/books", "POSTGRES://db/books"},
        {"home folder", "store = ~/books/store.sqlite", "/home/u/books/store.sqlite"},
        {"equals sign in the value", "store = /srv/a=b.sqlite", "/srv/a=b.sqlite"},
        {"no store line", "# nothing set yet\n", "(none)"},
        {"empty file", "", "(none)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.content), c.store) << c.shows;
}

TEST_F(StoreSettingsTest, LineThatDoesNotReadIsAnErrorNamingFileAndLine)
{
    struct Case {
        const char *shows, *content, *error;
    };
    const Case cases[] = {
        {"no equals sign", "# mine\nstore /srv/books.sqlite\n",
         ":2: expected \"key = value\", found \"store /srv/books.sqlite\""},
        {"unknown key", "\nStore = /srv/books.sqlite", ":2: unknown setting \"Store\" (the one setting is \"store\")"},
        {"set twice", "store = /a.sqlite\n# again\nstore = /b.sqlite", ":3: store is set a second time (first on line 1)"},
        {"empty value", "store =   \n", ":1: store is empty"},
        {"relative path", "store = books.sqlite", ":1: store is neither a PostgreSQL URI"},
        {"URI of another scheme", "store = mysql://db/books", ":1: store is neither a PostgreSQL URI"},
        {"quoted path", "store = \"/srv/books.sqlite\"", ":1: store is neither a PostgreSQL URI"},
    };
    // rfind with position 0 is 0 only when the text begins with the expected prefix, so the last
    // three cases compare just the start of a longer message.
    for (const Case &c : cases)
        EXPECT_EQ(read(c.content).rfind("error: " + settingsFile().string() + c.error, 0), 0u)
            << c.shows << ": " << read(c.content);

    std::filesystem::remove(settingsFile());
    // A folder where the file belongs is its own error. read("") cannot write into it, because the
    // ofstream fails to open and writes nothing, so StoreSettings then finds the folder.
    std::filesystem::create_directory(settingsFile());
    EXPECT_THAT(read(""), HasSubstr(settingsFile().string() + ": is a folder")) << "a folder in its place";
}

TEST_F(StoreSettingsTest, VariableWinsOverTheFileWhichWinsOverTheDefault)
{
    // With no variable and no file the default lies under $HOME/.local/share, because
    // XDG_DATA_HOME is unset.
    EXPECT_EQ(StoreLocation::configured(), "/home/u/.local/share/addresspelgar/store.sqlite") << "no file";
    writeSettings("store = /srv/from-file.sqlite\n");
    EXPECT_EQ(StoreLocation::configured(), "/srv/from-file.sqlite");
    setenv(StoreLocation::Variable, "/srv/from-variable.sqlite", 1);
    EXPECT_EQ(StoreLocation::configured(), "/srv/from-variable.sqlite");
    // A file that does not parse has no effect while the variable is set, so the file is not read
    // at all then.
    writeSettings("not a setting\n");
    EXPECT_EQ(StoreLocation::configured(), "/srv/from-variable.sqlite") << "a variable set reads no file";
    // Set but empty is not the same as unset: it throws rather than falling through to the file or
    // the default.
    setenv(StoreLocation::Variable, "", 1);
    EXPECT_THROW(StoreLocation::configured(), StoreSettingsError) << "an empty variable is no setting";
}

TEST_F(StoreSettingsTest, SessionOpensTheStoreTheFileNamesAndFailsLoginOnABadFile)
{
    const std::filesystem::path path = folder() / "named-by-settings.sqlite";
    writeSettings("store = " + path.string() + "\n");
    // A session whose store option is nullopt finds its store through the settings, so Login opens
    // the path written in the file and makes it there.
    automation::Variant session =
        automation::Variant::adopt(objects::Session::create(objects::SessionOptions{std::nullopt, user("alice")}));
    session.invoke("Login", {automation::Variant::omitted()});
    EXPECT_TRUE(std::filesystem::exists(path));

    writeSettings("store = /srv/a.sqlite\nstore = /srv/b.sqlite\n");
    automation::Variant refused =
        automation::Variant::adopt(objects::Session::create(objects::SessionOptions{std::nullopt, user("alice")}));
    EXPECT_THAT(failure([&] { refused.invoke("Login", {automation::Variant::omitted()}); }),
                HasSubstr(settingsFile().string() + ":2: store is set a second time"));
}

} // namespace
} // namespace collab::tests
