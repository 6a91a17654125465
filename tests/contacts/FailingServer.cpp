/*
 * Wraps the real contacts server so a test can make one chosen call fail. The constructor loads
 * the module named by the session ProgID's registration file and looks up its object-creating
 * entry point. It then registers a factory under that ProgID which creates the real session and
 * hands out a Proxy around it. Each Proxy forwards calls, learning member names from idOfName, and
 * asks the pick whether this call should fail with a "disk full" server exception instead. Calls
 * are numbered per name across every proxy through the shared State, and objects returned by
 * forwarded calls are wrapped the same way. The destructor unregisters the factory, closes the
 * module and frees the State.
 */
#include "FailingServer.h"

#include "contacts/AddressBookClient.h"

#include "automation/Dispatch.h"
#include "automation/ServerRegistry.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

using automation::DispId;
using automation::Dispatch;
using automation::HResult;
using automation::Variant;

// Shared by the registered factory and every Proxy it leads to: calls counts invocations per
// member name over all proxies, failures counts the ones the pick failed, and module and create
// hold the loaded module and its entry point.
struct FailingServer::State {
    Pick fails;
    std::map<std::string, int> calls;
    int failures = 0;
    void *module = nullptr;
    HResult (*create)(const char *, Dispatch **) = nullptr;
};

namespace {

class Proxy final : public Dispatch {
public:
    // The proxy starts with one reference, the one handed to whoever asked for the object, and
    // takes over the caller's reference to target.
    Proxy(Dispatch *target, FailingServer::State &state) : target_(target), state_(state) {}

    std::uint32_t addRef() noexcept override { return ++references_; }
    // Dropping the last reference releases the proxy's one reference to the wrapped object and
    // deletes the proxy; the private destructor leaves release as the only way to end it.
    std::uint32_t release() noexcept override
    {
        const std::uint32_t left = --references_;
        if (left == 0) {
            target_->release();
            delete this;
        }
        return left;
    }
    HResult idOfName(std::string_view name, DispId &id) noexcept override
    {
        // Only names that resolved are recorded, so each proxy knows the names of the ids handed
        // out through it.
        const HResult status = target_->idOfName(name, id);
        if (status == automation::S_Ok)
            names_[id] = std::string(name);
        return status;
    }
    HResult invoke(DispId id, unsigned flags, std::span<Variant> args, Variant *result,
                   automation::ExceptionInfo &exception) noexcept override
    {
        const std::string &member = names_[id];
        // The count is raised before the pick sees it, so the first call of a member is numbered
        // 1.
        if (state_.fails(member, ++state_.calls[member])) {
            ++state_.failures;
            // A picked call never reaches the real object: the server exception is filled in and
            // returned as its failure.
            exception.source = "failing server";
            exception.description = "disk full";
            exception.code = automation::E_Fail;
            return automation::Disp_E_Exception;
        }
        const HResult status = target_->invoke(id, flags, args, result, exception);
        // Objects coming back from a forwarded call are wrapped too, so calls made on them are
        // counted and can fail as well.
        if (status == automation::S_Ok && result && result->isObject()) {
            Dispatch *inner = result->object();
            // The new proxy gets a reference of its own to the returned object, which its release
            // gives back.
            inner->addRef();
            *result = Variant::adopt(new Proxy(inner, state_));
        }
        return status;
    }
    std::uint64_t itemIdentity() noexcept override { return target_->itemIdentity(); }

private:
    ~Proxy() = default;

    Dispatch *target_;
    FailingServer::State &state_;
    std::map<DispId, std::string> names_;
    std::uint32_t references_ = 1;
};

// Finds the "module=" line of the ProgID's registration file; a relative module path is taken from
// the registration file's folder, and a file without such a line throws.
std::string modulePath()
{
    const std::filesystem::path registration =
        automation::ServerRegistry::findRegistration(contacts::SessionProgId);
    std::ifstream in(registration);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("module=", 0) == 0) {
            std::filesystem::path module = line.substr(7);
            return module.is_relative() ? (registration.parent_path() / module).string() : module.string();
        }
    throw std::runtime_error("no registration of the server module");
}

} // namespace

// Loads the module with all symbols resolved up front; a load failure throws with the loader's own
// message.
FailingServer::FailingServer(Pick fails) : state_(new State{std::move(fails), {}, 0, nullptr, nullptr})
{
    state_->module = dlopen(modulePath().c_str(), RTLD_NOW);
    if (!state_->module)
        throw std::runtime_error(dlerror());
    state_->create = reinterpret_cast<HResult (*)(const char *, Dispatch **)>(
        dlsym(state_->module, "automation_create_object"));
    // The factory keeps a plain pointer to the State; it is valid only while this object lives,
    // which is why the destructor unregisters before freeing it.
    State *state = state_;
    automation::ServerRegistry::instance().registerFactory(contacts::SessionProgId, [state](Dispatch **object) {
        Dispatch *session = nullptr;
        const HResult status = state->create(contacts::SessionProgId, &session);
        if (status != automation::S_Ok)
            return status;
        *object = new Proxy(session, *state);
        return automation::S_Ok;
    });
}

FailingServer::~FailingServer()
{
    // Unregistering first stops the registry from handing out proxies bound to the State before it
    // is freed.
    automation::ServerRegistry::instance().unregisterFactory(contacts::SessionProgId);
    if (state_->module)
        dlclose(state_->module); // the registry's own load keeps it in place
    delete state_;
}

int FailingServer::failures() const
{
    return state_->failures;
}
