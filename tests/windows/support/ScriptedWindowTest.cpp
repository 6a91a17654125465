/*
 * Creates a scripted server for each test, installs it and records boxes. Teardown ends the
 * program, then checks that the server holds no live objects and that no late releases were added.
 */
#include "support/ScriptedWindowTest.h"

#include "automation/Runtime.h"

#include <QTest>

namespace windowtest {

void ScriptedWindowTest::setUp(std::vector<scripted::Book> books, BoxAnswer answer, BoxText text)
{
    server = std::make_unique<scripted::ScriptedServer>();
    server->books() = std::move(books);
    server->install();
    recordBoxes(boxes, std::move(answer), std::move(text));
    lateReleasesBefore = automation::releasesAfterUse();
}

void ScriptedWindowTest::tearDown()
{
    // The program has to be gone first, or the references it still holds would count as live
    // objects.
    program.reset();
    // A failing QCOMPARE returns only from this helper, so the lines below still run.
    checkEveryReferenceReleased();
    stopRecordingBoxes();
    server.reset();
}

QStringList ScriptedWindowTest::serverBookNames() const
{
    QStringList names;
    for (const scripted::Book &b : server->books())
        names << QString::fromStdString(b.name);
    return names;
}

void ScriptedWindowTest::checkEveryReferenceReleased()
{
    QCOMPARE(server->liveObjects(), std::size_t(0));
    QCOMPARE(automation::releasesAfterUse(), lateReleasesBefore);
}

} // namespace windowtest
