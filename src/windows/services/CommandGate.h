#pragma once

#include "MessageBoxes.h"
#include "RunHandler.h"
#include "automation/CommandScope.h"

#include <QWidget>

#include <type_traits>
#include <utility>

namespace addressbook {

// Lets one command run at a time. A command that would start while another
// is still running (from a nested event loop: a message box, a progress
// window) is dropped with a beep, so no command ever acts on the half-done
// state of another.
//
// Each command runs in an automation::CommandScope, so a server that listens
// can make the command's changes durable once, at its end; a failure to do
// so is shown in the failure report like a failed call.
class CommandGate {
public:
    // Runs body as runHandler does, unless a command is running. Returns
    // whether it ran.
    template <typename Body>
    bool run(Body &&body) noexcept
    {
        if (running_) {
            refuse();
            return false;
        }
        running_ = true;
        {
            automation::CommandScope command;
            runHandler(std::forward<Body>(body));
            runHandler([&command] { command.finish(); });
        }
        running_ = false;
        return true;
    }

    // A slot for a control's signal that runs receiver's handler through
    // the gate: connect(button, &QPushButton::clicked, form, gate.slot(form, &Form::OkClick)).
    // A window's handler owns the boxes it shows, its failure report too.
    template <typename Receiver>
    auto slot(Receiver *receiver, void (Receiver::*handler)())
    {
        return [this, receiver, handler] {
            if constexpr (std::is_base_of_v<QWidget, Receiver>) {
                const MessageBoxes::Owner owner(receiver);
                run([receiver, handler] { (receiver->*handler)(); });
            } else {
                run([receiver, handler] { (receiver->*handler)(); });
            }
        };
    }

    bool running() const noexcept { return running_; }

private:
    static void refuse() noexcept;

    bool running_ = false;
};

} // namespace addressbook
