#pragma once

#include "HResult.h"

#include <string>

namespace automation {

// Where a client's commands begin and end, for servers that want to know.
//
// A client opens a CommandScope around each user command (one button press,
// one dialog action); no member call is added to what it sends. A server may
// listen: inside a command it may defer the durable sync of each change and
// make the command's changes durable once, when the command ends. Every call
// still changes the server at once and reports its own failure; only when
// the changes reach stable storage moves. A server that does not listen, and
// a client that never opens a scope, keep per-call durability.
//
// A client may ask for a whole command (CommandScope::Kind::Whole): one
// whose changes a listening server keeps together and makes at its end, all
// of them or, when the command fails or its process dies, none. A scope
// tells whether it got one (whole()); a client whose server does not listen
// must undo what it made itself.
//
// Scopes and listeners are per thread: a server's objects are used by one
// thread at a time, and a command runs on the thread that handles the event.

class CommandListener {
public:
    // The outermost scope on this thread opened.
    virtual void commandBegan() noexcept = 0;
    // The outermost scope ended: make what the command changed durable.
    // Returns S_Ok, or a failure code with a description for the user.
    virtual HResult commandEnded(std::string &description) noexcept = 0;
    // The outermost scope opened as a whole command. Returns whether this
    // listener keeps its changes together; one that cannot treats it as
    // any command (and this default does so).
    virtual bool wholeCommandBegan() noexcept
    {
        commandBegan();
        return false;
    }
    // The outermost scope was left by a failure (without finish()): a whole
    // command's changes are undone; others are made durable as by
    // commandEnded (this default).
    virtual HResult commandFailed(std::string &description) noexcept { return commandEnded(description); }

protected:
    ~CommandListener() = default;
};

// A listener stays registered until removed; remove it before it is
// destroyed, and not from inside its own commandBegan or commandEnded.
// Adding one inside a command counts it as begun.
void addCommandListener(CommandListener *listener);
void removeCommandListener(CommandListener *listener) noexcept;
bool inCommand() noexcept;

// One command: opened by the constructor, ended by finish() or, on a way
// out that skipped finish() (an exception), by the destructor. Scopes nest;
// only the outermost begins and ends the command.
class CommandScope {
public:
    enum class Kind { Ordinary, Whole };

    explicit CommandScope(Kind kind = Kind::Ordinary) noexcept;
    ~CommandScope();
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

    // Ends the command. Throws Error with the first listener's description
    // when making the changes durable failed; every listener is told either
    // way. Further calls do nothing.
    void finish();

    // True for an outermost Whole scope that every listener, and at least
    // one, keeps together: its changes are made at finish() or never.
    bool whole() const noexcept { return whole_; }

private:
    bool open_ = true;
    bool whole_ = false;
};

} // namespace automation
