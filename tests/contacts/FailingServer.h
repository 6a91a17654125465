#pragma once

#include <functional>
#include <string>

// The real server module behind a proxy that fails one call on purpose:
// registered in the automation registry under the server's ProgID, it
// loads the module named by the server's registration file, hands out its
// objects wrapped in forwarding proxies, and fails the call that `fails`
// picks (given the member name and how many calls of that name came
// before it, from 1) with the server exception "disk full". Unregisters on
// destruction.
class FailingServer {
public:
    using Pick = std::function<bool(const std::string &member, int nth)>;

    explicit FailingServer(Pick fails);
    ~FailingServer();
    FailingServer(const FailingServer &) = delete;
    FailingServer &operator=(const FailingServer &) = delete;

    // How many calls the proxy failed.
    int failures() const;

    struct State;

private:
    State *state_;
};
