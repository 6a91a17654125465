// Whole commands: a scope that asks for one learns whether every listener
// keeps it whole, and a whole command left by a failure is failed, not ended.
#include "automation/CommandScope.h"
#include "automation/Error.h"

#include <gtest/gtest.h>

#include <memory>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Keeps whole commands when `whole`; logs what it is told.
class Listener final : public automation::CommandListener {
public:
    Listener(std::string name, Log &log, bool whole) : name_(std::move(name)), log_(log), whole_(whole)
    {
        automation::addCommandListener(this);
    }
    ~Listener() { automation::removeCommandListener(this); }

    void commandBegan() noexcept override { log_.push_back(name_ + " began"); }
    bool wholeCommandBegan() noexcept override
    {
        if (!whole_)
            return CommandListener::wholeCommandBegan(); // as any command
        log_.push_back(name_ + " began whole");
        return true;
    }
    automation::HResult commandEnded(std::string &) noexcept override
    {
        log_.push_back(name_ + " ended");
        return automation::S_Ok;
    }
    automation::HResult commandFailed(std::string &description) noexcept override
    {
        if (!whole_)
            return CommandListener::commandFailed(description); // ends it
        log_.push_back(name_ + " failed");
        return automation::S_Ok;
    }

private:
    std::string name_;
    Log &log_;
    bool whole_;
};

struct Case {
    const char *label;
    std::vector<bool> listeners; // whether each keeps whole commands
    bool fails;                  // the command is left by an exception
    bool whole;                  // what the scope learns
    Log log;
};

TEST(WholeCommandTest, TheScopeLearnsWhetherItIsWholeAndAFailureIsTold)
{
    const std::vector<Case> cases = {
        {"no listener", {}, false, false, {}},
        {"a listener that keeps it", {true}, false, true, {"0 began whole", "0 ended"}},
        {"a listener that cannot", {false}, false, false, {"0 began", "0 ended"}},
        {"one of two cannot", {true, false}, false, false, {"0 began whole", "1 began", "0 ended", "1 ended"}},
        {"failed, kept whole", {true}, true, true, {"0 began whole", "0 failed"}},
        {"failed, not kept whole: ended as any command", {false}, true, false, {"0 began", "0 ended"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Log log;
        std::vector<std::unique_ptr<Listener>> listeners;
        for (std::size_t i = 0; i < c.listeners.size(); ++i)
            listeners.push_back(std::make_unique<Listener>(std::to_string(i), log, c.listeners[i]));
        bool whole = false;
        try {
            automation::CommandScope command(automation::CommandScope::Kind::Whole);
            whole = command.whole();
            if (c.fails)
                throw std::runtime_error("the command failed");
            command.finish();
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(log, c.log);
        EXPECT_FALSE(automation::inCommand());
    }
}

TEST(WholeCommandTest, OnlyTheOutermostScopeCanBeWhole)
{
    Log log;
    Listener listener("0", log, true);
    automation::CommandScope outer;
    automation::CommandScope inner(automation::CommandScope::Kind::Whole);
    EXPECT_FALSE(inner.whole());
    inner.finish();
    outer.finish();
    EXPECT_EQ(log, (Log{"0 began", "0 ended"}));
}

} // namespace
