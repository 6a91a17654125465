// Where a SQLite store is made, and where it is not: the default location's
// folders are made on first use, a path someone set is taken as written and
// never given folders, and whatever only reads (an export's login, the store
// tool's --dump and a copy's source, --check) makes no store at all.
#include "ServerTest.h"

#include "automation/Variant.h"
#include "objects/ServerName.h"
#include "objects/Session.h"
#include "store/StoreLocation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace collab::tests {
namespace {

using automation::Variant;
using ::testing::HasSubstr;

// Sets the store's environment for one test and puts it back after.
class StoreEnvironment {
public:
    StoreEnvironment(const char *store, const char *dataHome)
    {
        for (int i = 0; i < 2; ++i)
            if (const char *value = std::getenv(Names[i]))
                saved_[i] = value;
        set(store, dataHome);
    }
    ~StoreEnvironment()
    {
        for (int i = 0; i < 2; ++i)
            saved_[i] ? setenv(Names[i], saved_[i]->c_str(), 1) : unsetenv(Names[i]);
    }
    StoreEnvironment(const StoreEnvironment &) = delete;
    StoreEnvironment &operator=(const StoreEnvironment &) = delete;

private:
    static void set(const char *store, const char *dataHome)
    {
        store ? setenv(Names[0], store, 1) : unsetenv(Names[0]);
        dataHome ? setenv(Names[1], dataHome, 1) : unsetenv(Names[1]);
    }
    static constexpr const char *Names[2] = {store::StoreLocation::Variable, "XDG_DATA_HOME"};
    std::optional<std::string> saved_[2];
};

// addresspelgar-store with the given arguments; its exit status.
int runStoreTool(const std::string &arguments)
{
    const std::string command = std::string("'") + COLLAB_STORE_TOOL + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StorePathTest : public ServerTest {
protected:
    // A session that finds its store through the server setting, as the
    // program's does.
    static Variant settingSession()
    {
        return Variant::adopt(objects::Session::create(objects::SessionOptions{{}, user("alice")}));
    }
};

TEST_F(StorePathTest, ASetPathWhoseFolderIsMissingIsRefusedNamingItAndNothingIsMade)
{
    const std::filesystem::path typo = folder() / "typo" / "a" / "b" / "store.sqlite";
    const StoreEnvironment environment(typo.c_str(), nullptr);
    Variant session = settingSession();
    const std::string text = failure([&] { session.invoke("Login", {Variant::omitted()}); });
    EXPECT_THAT(text, HasSubstr("'" + typo.string() + "'"));
    EXPECT_THAT(text, HasSubstr("does not exist"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "typo"));
}

TEST_F(StorePathTest, TheDefaultLocationGetsItsFoldersAndASetPathInAFolderThatIsThereItsFile)
{
    {
        const std::filesystem::path dataHome = folder() / "xdg";
        const StoreEnvironment environment(nullptr, dataHome.c_str());
        settingSession().invoke("Login", {Variant::omitted()});
        EXPECT_TRUE(std::filesystem::is_regular_file(dataHome / "addresspelgar" / "store.sqlite"));
    }
    {
        const StoreEnvironment environment(storePath().c_str(), nullptr);
        settingSession().invoke("Login", {Variant::omitted()});
        EXPECT_TRUE(std::filesystem::is_regular_file(storePath()));
    }
}

TEST_F(StorePathTest, AReadOnlyLoginMakesNoStoreAndOpensOneThatIsThere)
{
    const StoreEnvironment environment(storePath().c_str(), nullptr);
    Variant reader = settingSession();
    const std::string text =
        failure([&] { reader.invoke("Login", {Variant(std::string(objects::ReadOnlyLogin))}); });
    EXPECT_THAT(text, HasSubstr("'" + storePath().string() + "': there is no store there"));
    EXPECT_FALSE(std::filesystem::exists(storePath()));

    // Any other profile is a login as before, which makes the store.
    settingSession().invoke("Login", {Variant(std::string("Outlook"))});
    ASSERT_TRUE(std::filesystem::exists(storePath()));
    Variant again = settingSession();
    again.invoke("Login", {Variant(std::string(objects::ReadOnlyLogin))});
    EXPECT_EQ(again.get("RootAccount").get("UserID").string(), "alice");
}

TEST_F(StorePathTest, StoreToolCommandsThatOnlyReadOrAreGivenAMissingFolderMakeNothing)
{
    struct Case {
        const char *arguments; // STORE stands for the store setting
        const char *store;     // under the test's folder
        const char *mustNotExist;
    };
    const Case cases[] = {
        {"--store STORE --dump", "store.sqlite", "store.sqlite"},
        {"--store STORE --copy-to ", "store.sqlite", "store.sqlite"},
        {"--store STORE --check", "store.sqlite", "store.sqlite"},
        {"--store STORE --dump", "typo/a/store.sqlite", "typo"},
        {"--store STORE --migrate", "typo/a/store.sqlite", "typo"},
        {"--store STORE --load '" COLLAB_DEMO_FILE "'", "typo/a/store.sqlite", "typo"},
    };
    for (const Case &c : cases) {
        std::string arguments = c.arguments;
        const std::string store = (folder() / c.store).string();
        arguments.replace(arguments.find("STORE"), 5, "'" + store + "'");
        if (arguments.ends_with("--copy-to "))
            arguments += "'" + (folder() / "copy.sqlite").string() + "'";
        SCOPED_TRACE(arguments);
        EXPECT_EQ(runStoreTool(arguments), 1);
        EXPECT_FALSE(std::filesystem::exists(folder() / c.mustNotExist));
        EXPECT_FALSE(std::filesystem::exists(folder() / "copy.sqlite"));
    }
    // The same through the setting rather than --store.
    const std::filesystem::path typo = folder() / "typo" / "a" / "store.sqlite";
    const StoreEnvironment environment(typo.c_str(), nullptr);
    EXPECT_EQ(runStoreTool("--load '" COLLAB_DEMO_FILE "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder() / "typo"));
    // And a store is still made where the folder is there.
    EXPECT_EQ(runStoreTool("--store '" + storePath().string() + "' --load '" COLLAB_DEMO_FILE "'"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(storePath()));
}

} // namespace
} // namespace collab::tests
