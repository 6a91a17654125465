// The command gate: one command at a time, each inside one command scope
// that a server may listen to, and a failure to end it shown like a failed
// call.
#include "support/RecordedBoxes.h"

#include "automation/CommandScope.h"
#include "windows/services/ApplicationTitle.h"
#include "windows/services/CommandGate.h"

#include <QTest>

#include <stdexcept>
#include <string>

using namespace addressbook;

namespace {

// Logs the command's ends as a server would see them; fails the end when
// told to.
class LoggingListener final : public automation::CommandListener {
public:
    explicit LoggingListener(QStringList &log) : log_(log) { automation::addCommandListener(this); }
    ~LoggingListener() { automation::removeCommandListener(this); }

    std::string failEndWith;

    void commandBegan() noexcept override { log_ << QStringLiteral("began"); }
    automation::HResult commandEnded(std::string &description) noexcept override
    {
        log_ << QStringLiteral("ended");
        if (failEndWith.empty())
            return automation::S_Ok;
        description = failEndWith;
        return automation::E_Fail;
    }

private:
    QStringList &log_;
};

} // namespace

class CommandGateTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { windowtest::stopRecordingBoxes(); }

    void eachCommandIsOneScopeEndedAfterItsHandler_data();
    void eachCommandIsOneScopeEndedAfterItsHandler();
    void aFailedEndIsReportedAfterTheHandlersOwnFailure();
};

void CommandGateTest::eachCommandIsOneScopeEndedAfterItsHandler_data()
{
    QTest::addColumn<bool>("handlerFails");
    QTest::newRow("handler returns") << false;
    QTest::newRow("handler fails") << true;
}

void CommandGateTest::eachCommandIsOneScopeEndedAfterItsHandler()
{
    QFETCH(bool, handlerFails);
    QStringList log, boxes;
    windowtest::recordBoxes(boxes);
    LoggingListener server(log);
    CommandGate gate;

    const bool ran = gate.run([&] {
        log << QStringLiteral("handler");
        // A nested command is refused: it opens no scope of its own.
        QVERIFY(!gate.run([&] { log << QStringLiteral("nested"); }));
        if (handlerFails)
            throw std::runtime_error("Book gone");
    });

    QVERIFY(ran);
    QCOMPARE(log, (QStringList{"began", "handler", "ended"}));
    QCOMPARE(boxes, handlerFails ? QStringList{applicationTitle() + "|Book gone."} : QStringList{});
    QVERIFY(!automation::inCommand());
}

void CommandGateTest::aFailedEndIsReportedAfterTheHandlersOwnFailure()
{
    QStringList log, boxes;
    windowtest::recordBoxes(boxes);
    LoggingListener server(log);
    server.failEndWith = "The changes may be lost (disk I/O error).";
    CommandGate gate;

    gate.run([] { throw std::runtime_error("Cannot add the field"); });

    QCOMPARE(boxes, (QStringList{applicationTitle() + "|Cannot add the field.",
                                 applicationTitle() + "|The changes may be lost (disk I/O error)."}));
    // The gate is free again.
    QVERIFY(gate.run([] {}));
}

QTEST_MAIN(CommandGateTest)
#include "CommandGateTest.moc"
