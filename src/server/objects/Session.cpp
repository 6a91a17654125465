#include "Session.h"

#include "Account.h"
#include "CommandDurability.h"
#include "ServerName.h"
#include "backend/Backends.h"
#include "store/OsUser.h"
#include "store/Store.h"
#include "store/StoreLocation.h"
#include "store/StoreSettings.h"

#include <iostream>
#include <string>

namespace collab::objects {

namespace {

enum : automation::DispId { LoginId = 1, RootAccountId };

constexpr automation::ServerObject::Member Members[] = {
    {"Login", LoginId, automation::Method, 0, 1},
    {"RootAccount", RootAccountId, automation::PropertyGet, 0, 0},
};

// The program shows only that the login failed; an administrator finds why
// on the standard error of the process, one line naming the store (never
// its password).
void reportLoginFailure(const std::filesystem::path &setting, const char *description)
{
    std::string line = std::string(ServerName) + ": cannot log in to the address book store " +
                       backend::shownSetting(setting.native()) + ": " + description;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cerr << line << std::endl;
}

// The store the settings name; a settings file that does not read fails the
// login, its file and line on the standard error like any other cause.
std::filesystem::path configuredStore()
{
    try {
        return store::StoreLocation::configured();
    } catch (const store::StoreSettingsError &error) {
        std::cerr << ServerName << ": cannot log in: " << error.what() << std::endl;
        throw;
    }
}

// Whether Login's profile argument is ReadOnlyLogin; any other profile is
// ignored.
bool loginOnlyReads(std::span<automation::Variant> args)
{
    return !args.empty() && args.front().type() == automation::VarType::String &&
           args.front().string() == ReadOnlyLogin;
}

} // namespace

automation::Dispatch *Session::create(SessionOptions options)
{
    return new Session(std::move(options));
}

Session::Session(SessionOptions options) : options_(std::move(options)) {}

Session::~Session() = default;

std::span<const automation::ServerObject::Member> Session::members() const noexcept
{
    return Members;
}

const char *Session::sourceName() const noexcept
{
    return ServerName;
}

void Session::login(bool onlyReads)
{
    if (account_)
        return;
    store::StoreOptions storeOptions;
    if (options_.store) {
        storeOptions = *options_.store;
    } else {
        storeOptions.path = configuredStore();
        // Only the default location's folders are made: a missing folder of
        // a path the user set is a typing error to report.
        storeOptions.createFolders = storeOptions.path == store::StoreLocation::defaultPath();
    }
    if (onlyReads)
        storeOptions.createStore = false;
    const store::UserIdentity user = options_.user ? *options_.user : store::OsUser::current();
    std::shared_ptr<store::Store> opened;
    try {
        opened = std::make_shared<store::Store>(backend::openBackend(storeOptions));
        account_ = opened->login(user);
    } catch (const std::exception &error) {
        reportLoginFailure(storeOptions.path, error.what());
        throw;
    }
    commands_ = std::make_unique<CommandDurability>(opened);
    store_ = std::move(opened);
}

void Session::invokeMember(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                           automation::Variant *result)
{
    if (id == LoginId) {
        login(loginOnlyReads(args));
        return;
    }
    if (!account_)
        throw automation::ServerException("Not logged in: call Login first");
    setResult(result, automation::Variant::adopt(new Account(store_, *account_)));
}

} // namespace collab::objects
