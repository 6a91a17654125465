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

// Tells every listener the command ended; the first failure is returned.
// Listeners do not add or remove listeners while they are told.
std::optional<Error> endCommand() noexcept
{
    std::optional<Error> first;
    for (CommandListener *listener : commandState.listeners) {
        std::string description;
        const HResult status = listener->commandEnded(description);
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

CommandScope::CommandScope() noexcept
{
    if (commandState.depth++ == 0) {
        for (CommandListener *listener : commandState.listeners)
            listener->commandBegan();
    }
}

CommandScope::~CommandScope()
{
    // Reached without finish() only on the way out of a failure, which its
    // own report tells the user about; a failure to make the changes durable
    // cannot be thrown from here, so it goes to standard error.
    if (open_ && --commandState.depth == 0) {
        if (std::optional<Error> failure = endCommand())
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
    if (std::optional<Error> failure = endCommand())
        throw std::move(*failure);
}

} // namespace automation
