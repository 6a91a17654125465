#pragma once

namespace addressbook {

// Shows the wait cursor over every window of the program for as long as it
// lives: for work that keeps the event loop waiting long enough for the user
// to wonder. The cursor in place before comes back when it ends, on every
// way out of the scope, an exception's included. Nests: each one restores
// only what it set. Does nothing without a GUI application object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool set_ = false;
};

} // namespace addressbook
