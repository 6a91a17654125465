#include "CommandScope.h"

#include "Error.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace automation {

namespace {

struct CommandState {
    int depth = 0; // scopes open on this thread
    std::vector<CommandListener *> listeners;
};

thread_local CommandState commandState;

// Tells every listener the command ended (or failed); the first failure to
// end it is returned. Listeners do not add or remove listeners while they
// are told.
std::optional<Error> endCommand(bool failedCommand) noexcept
{
    std::optional<Error> first;
    for (CommandListener *listener : commandState.listeners) {
        std::string description;
        const HResult status =
            failedCommand ? listener->commandFailed(description) : listener->commandEnded(description);
        if (failed(status) && !first)
            first = description.empty() ? Error::fromStatus(status)
                                        : Error::fromServerException(std::move(description), status);
    }
    return first;
}

} // namespace

void addCommandListener(CommandListener *listener)
{
    commandState.listeners.push_back(listener);
    if (commandState.depth > 0)
        listener->commandBegan();
}

void removeCommandListener(CommandListener *listener) noexcept
{
    auto &listeners = commandState.listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

bool inCommand() noexcept
{
    return commandState.depth > 0;
}

CommandScope::CommandScope(Kind kind) noexcept
{
    if (commandState.depth++ != 0)
        return;
    if (kind == Kind::Ordinary) {
        for (CommandListener *listener : commandState.listeners)
            listener->commandBegan();
        return;
    }
    // Every listener is told, even after one could not keep it whole.
    whole_ = !commandState.listeners.empty();
    for (CommandListener *listener : commandState.listeners)
        whole_ = listener->wholeCommandBegan() && whole_;
}

CommandScope::~CommandScope()
{
    // Reached without finish() only on the way out of a failure, which its
    // own report tells the user about; a failure to make the changes durable
    // cannot be thrown from here, so it goes to standard error.
    if (open_ && --commandState.depth == 0) {
        if (std::optional<Error> failure = endCommand(true))
            std::fprintf(stderr, "automation: the command's changes may not be durable: %s\n", failure->what());
    }
}

void CommandScope::finish()
{
    if (!open_)
        return;
    open_ = false;
    if (--commandState.depth > 0)
        return;
    if (std::optional<Error> failure = endCommand(false))
        throw std::move(*failure);
}

} // namespace automation
