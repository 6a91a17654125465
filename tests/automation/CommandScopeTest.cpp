#include "automation/CommandScope.h"
#include "automation/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what it is told, in order, into a log shared by every listener of
// a test; fails the end of a command when given a description to fail with.
class LoggingListener final : public automation::CommandListener {
public:
    LoggingListener(std::string name, std::vector<std::string> &log) : name_(std::move(name)), log_(log)
    {
        automation::addCommandListener(this);
    }
    ~LoggingListener() { automation::removeCommandListener(this); }

    void failEndWith(std::string description) { failure_ = std::move(description); }

    void commandBegan() noexcept override { log_.push_back(name_ + " began"); }
    automation::HResult commandEnded(std::string &description) noexcept override
    {
        log_.push_back(name_ + " ended");
        if (failure_.empty())
            return automation::S_Ok;
        description = failure_;
        return automation::E_Fail;
    }

private:
    std::string name_;
    std::vector<std::string> &log_;
    std::string failure_;
};

using Log = std::vector<std::string>;

TEST(CommandScopeTest, OnlyTheOutermostScopeBeginsAndEndsACommand)
{
    Log log;
    LoggingListener store("store", log);
    {
        automation::CommandScope command;
        EXPECT_TRUE(automation::inCommand());
        {
            automation::CommandScope inner;
            inner.finish();
        }
        EXPECT_EQ(log, (Log{"store began"}));
        command.finish();
        command.finish(); // a second finish ends nothing more
    }
    EXPECT_FALSE(automation::inCommand());
    EXPECT_EQ(log, (Log{"store began", "store ended"}));
}

TEST(CommandScopeTest, AFailedEndIsThrownWithTheServersTextAndEveryListenerIsStillTold)
{
    Log log;
    LoggingListener first("first", log);
    LoggingListener second("second", log);
    first.failEndWith("The changes could not be made durable (disk full).  ");

    automation::CommandScope command;
    try {
        command.finish();
        FAIL() << "finish() reported success although a listener failed";
    } catch (const automation::Error &failure) {
        EXPECT_STREQ(failure.what(), "The changes could not be made durable (disk full)");
        EXPECT_EQ(failure.code(), automation::E_Fail);
    }
    EXPECT_EQ(log, (Log{"first began", "second began", "first ended", "second ended"}));
    EXPECT_FALSE(automation::inCommand());
}

TEST(CommandScopeTest, AScopeLeftByAnExceptionStillEndsTheCommand)
{
    Log log;
    LoggingListener store("store", log);
    try {
        automation::CommandScope command;
        throw std::runtime_error("a call failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(log, (Log{"store began", "store ended"}));
    EXPECT_FALSE(automation::inCommand());
}

TEST(CommandScopeTest, AListenerAddedInsideACommandIsToldItBeganAndARemovedOneNothing)
{
    Log log;
    auto *early = new LoggingListener("early", log);
    automation::CommandScope command;
    LoggingListener late("late", log);
    delete early; // a session closed inside the command
    command.finish();
    EXPECT_EQ(log, (Log{"early began", "late began", "late ended"}));
}

} // namespace
