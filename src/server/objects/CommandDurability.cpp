/*
 * Forwards the automation layer's command events to the session's store for as long as this object
 * is registered as a listener. began_ records that the store accepted a begin. Because of it,
 * commandEnded and commandFailed reach the store once for each begun command, and a store that
 * refused the begin is never told the command ended. The destructor fails any command still open.
 */
#include "CommandDurability.h"

#include "store/Store.h"

#include <cstdio>
#include <exception>

namespace collab::objects {

CommandDurability::CommandDurability(std::shared_ptr<store::Store> store) : store_(std::move(store))
{
    automation::addCommandListener(this);
}

CommandDurability::~CommandDurability()
{
    automation::removeCommandListener(this);
    std::string description;
    // A command still open is closed through commandFailed; a destructor has no caller to report
    // to, so any failure is only printed.
    if (began_ && automation::failed(commandFailed(description)))
        std::fprintf(stderr, "%s\n", description.c_str());
}

void CommandDurability::commandBegan() noexcept
{
    try {
        store_->commandBegan();
        began_ = true;
    } catch (const std::exception &) {
        // The store keeps syncing each change on its own.
    }
}

bool CommandDurability::wholeCommandBegan() noexcept
{
    try {
        store_->wholeCommandBegan();
        began_ = true;
        return true;
    } catch (const std::exception &) {
        // Not kept together: an ordinary command, which its client undoes
        // itself when it fails.
        commandBegan();
        return false;
    }
}

automation::HResult CommandDurability::commandFailed(std::string &description) noexcept
{
    if (!began_)
        return automation::S_Ok;
    began_ = false;
    try {
        store_->commandFailed();
        return automation::S_Ok;
    } catch (const std::exception &failure) {
        description = failure.what();
        return automation::E_Fail;
    }
}

automation::HResult CommandDurability::commandEnded(std::string &description) noexcept
{
    if (!began_)
        return automation::S_Ok;
    began_ = false;
    try {
        store_->commandEnded();
        return automation::S_Ok;
    } catch (const std::exception &failure) {
        description = failure.what();
        return automation::E_Fail;
    }
}

} // namespace collab::objects
