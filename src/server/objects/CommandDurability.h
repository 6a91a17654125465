#pragma once

#include "automation/CommandScope.h"

#include <memory>

namespace collab::store {
class Store;
}

namespace collab::objects {

// Tells a session's store where the client's user commands begin and end,
// so that a command's changes are made durable once, at its end (see
// Store::commandBegan). Registered on the thread that creates it, for as
// long as it lives; a command still open when it goes is ended then, so no
// change is left waiting for a sync. A whole command's changes are one
// transaction of the store, undone when the command fails or the listener
// goes before the command ends.
class CommandDurability final : public automation::CommandListener {
public:
    explicit CommandDurability(std::shared_ptr<store::Store> store);
    ~CommandDurability();
    CommandDurability(const CommandDurability &) = delete;
    CommandDurability &operator=(const CommandDurability &) = delete;

    void commandBegan() noexcept override;
    automation::HResult commandEnded(std::string &description) noexcept override;
    bool wholeCommandBegan() noexcept override;
    automation::HResult commandFailed(std::string &description) noexcept override;

private:
    std::shared_ptr<store::Store> store_;
    bool began_ = false;
};

} // namespace collab::objects
