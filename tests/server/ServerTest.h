#pragma once

#include "automation/Variant.h"
#include "objects/Session.h"
#include "store/Records.h"
#include "store/StoreOptions.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace collab::tests {

// The databases a store can live in; the server must behave the same on each.
enum class Backend { Sqlite, Postgres };

std::string backendName(Backend backend);
void PrintTo(Backend backend, std::ostream *out);

// Every test starts from a fresh store, with automation use started on the
// test thread: a SQLite file in its own temp folder, or a database of its own
// in the test cluster (see TestCluster; without one the PostgreSQL cases are
// skipped). Sessions are made through the server's C++ API with an explicit
// user, so several accounts can share one store; on PostgreSQL each user is
// a database role of its own, set up on first use.
class ServerTest : public ::testing::Test {
public:
    // The account's own personal book (Item 2 of a new account).
    static automation::Variant personalBook(const automation::Variant &account);
    // Every entry of an entry collection as "Name: field=value ...", walked
    // as the main window walks it.
    static std::vector<std::string> walk(const automation::Variant &entries);

    // The text of the automation::Error that work throws, or "(no failure)".
    static std::string failure(const std::function<void()> &work);
    // The status code of that error, or S_Ok.
    static automation::HResult failureCode(const std::function<void()> &work);

protected:
    void SetUp() override;
    void TearDown() override;

    // SQLite unless a parameterised test picks the backend.
    virtual Backend backend() const { return Backend::Sqlite; }

    std::filesystem::path storePath() const { return folder_ / "store.sqlite"; }
    const std::filesystem::path &folder() const { return folder_; }
    // The test's PostgreSQL database (empty on SQLite).
    const std::string &database() const { return database_; }

    static store::UserIdentity user(const std::string &userId);
    // The test store as its administrator opens it (on SQLite, the file).
    store::StoreOptions storeOptions() const;

    // A session on the test store, not yet logged in.
    automation::Variant session(const std::string &userId = "alice") const;
    automation::Variant session(const store::StoreOptions &options, const std::string &userId) const;
    // A logged-in session's RootAccount.
    automation::Variant login(const std::string &userId = "alice") const;
    automation::Variant login(const store::StoreOptions &options, const std::string &userId) const;

private:
    std::filesystem::path folder_;
    std::string database_;
};

// The same tests on every backend.
class BackendTest : public ServerTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

// A table of cases, each run on every backend.
template <typename Case>
class BackendCaseTest : public ServerTest, public ::testing::WithParamInterface<std::tuple<Backend, Case>> {
protected:
    Backend backend() const override { return std::get<0>(this->GetParam()); }
    static const Case &testCase() { return std::get<1>(BackendCaseTest::GetParam()); }
};

inline const auto AllBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);

struct BackendNamer {
    std::string operator()(const ::testing::TestParamInfo<Backend> &info) const { return backendName(info.param); }
};

// Names "<Backend>_<case label>" for tables of cases with a label member.
struct BackendCaseNamer {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &info) const
    {
        std::string name = backendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};

} // namespace collab::tests
