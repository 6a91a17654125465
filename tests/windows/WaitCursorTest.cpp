// The wait cursor: shown over the program while the display refresh makes
// its calls, whichever way the refresh starts, and gone when it ends, also
// when a call failed; the helper itself nests and survives exceptions.
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/DropDownComboBox.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/ApplicationTitle.h"
#include "windows/services/WaitCursor.h"

#include "support/ScriptedWindowTest.h"
#include "support/WindowTestModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace addressbook;
using scripted::Reply;
using windowtest::book;
using windowtest::person;

namespace {

// The shape of the override cursor, or -1 while there is none.
int overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

constexpr int NoOverride = -1;
constexpr int Wait = int(Qt::WaitCursor);

} // namespace

class WaitCursorTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshCallsRunUnderTheWaitCursor_data();
    void refreshCallsRunUnderTheWaitCursor();
    void failedRefreshRestoresTheCursorBeforeTheReport_data();
    void failedRefreshRestoresTheCursorBeforeTheReport();
    void nestedWaitCursorsRestoreInTurn();
    void exceptionLeavingTheScopeRestoresTheCursor();

private:
    void startShownUnderTheNormalCursor();
    // Notes the override cursor's shape at every call from now on; the
    // call named `failing` (plain or detailed text) fails.
    void watchCursorAtEachCall(const std::string &failing = {});
    void trigger(const QString &how);

    QList<int> shapesAtCalls;
};

void WaitCursorTest::init()
{
    // Each box is recorded with the cursor it appeared under.
    setUp(
        {
            book("Global Address List", 2, {person("Lovelace", "Ada")}),
            book("Personal", 1, {person("Hopper", "Grace"), person("Turing", "Alan")}),
        },
        windowtest::answerOk,
        [](const QMessageBox &box) {
            return windowtest::titleAndText(box) + (overrideShape() == NoOverride ? "|normal cursor" : "|override cursor");
        });
    program = std::make_unique<Program>();
    shapesAtCalls.clear();
}

void WaitCursorTest::cleanup()
{
    // A test that failed half-way must not leave its cursor to the next.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    tearDown();
}

void WaitCursorTest::startShownUnderTheNormalCursor()
{
    startShown();
    QCOMPARE(overrideShape(), NoOverride);
}

void WaitCursorTest::watchCursorAtEachCall(const std::string &failing)
{
    server->onCall([this, failing](const scripted::Call &call, std::size_t) -> std::optional<Reply> {
        shapesAtCalls << overrideShape();
        if (!failing.empty() && (call.text() == failing || call.detailedText() == failing))
            return Reply::fail("Server is busy");
        return std::nullopt;
    });
}

// Starts a refresh of the "Personal" book the way a user does.
void WaitCursorTest::trigger(const QString &how)
{
    if (how == "pick") {
        DropDownComboBox &combo = *main().AddressBookComboBox;
        combo.setFocus();
        QTest::keyClick(&combo, Qt::Key_Down);
    } else if (how == "type") {
        QLineEdit &edit = *combo().lineEdit();
        edit.selectAll();
        QTest::keyClicks(&edit, QStringLiteral("Personal"));
    } else {
        combo().setText(QStringLiteral("Personal"));
        main().RefreshButton->show();
        click(main().RefreshButton);
    }
}

void WaitCursorTest::refreshCallsRunUnderTheWaitCursor_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("picking from the drop-down's list") << "pick";
    QTest::newRow("typing the book's name") << "type";
    QTest::newRow("the refresh button") << "button";
}

void WaitCursorTest::refreshCallsRunUnderTheWaitCursor()
{
    QFETCH(QString, how);
    startShownUnderTheNormalCursor();
    watchCursorAtEachCall();

    trigger(how);

    QCOMPARE(grid().cell(1, 2), QStringLiteral("Alan")); // the refresh ran to its end
    // Every call the refresh made, the first book search to the last count.
    QVERIFY(shapesAtCalls.size() >= 20);
    QCOMPARE(shapesAtCalls, QList<int>(shapesAtCalls.size(), Wait));
    QCOMPARE(overrideShape(), NoOverride);
    QVERIFY(boxes.isEmpty());
}

void WaitCursorTest::failedRefreshRestoresTheCursorBeforeTheReport_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("the first call, the book count") << "Books.Count";
    QTest::newRow("mid-walk, a field's value") << "Field[Personal/Turing/First Name].Value";
}

void WaitCursorTest::failedRefreshRestoresTheCursorBeforeTheReport()
{
    QFETCH(QString, failing);
    startShownUnderTheNormalCursor();
    watchCursorAtEachCall(failing.toStdString());

    trigger(QStringLiteral("pick"));

    QVERIFY(shapesAtCalls.size() >= 1);
    QCOMPARE(shapesAtCalls, QList<int>(shapesAtCalls.size(), Wait));
    // The user reads the report with the ordinary cursor, and keeps it.
    QCOMPARE(boxes, QStringList{applicationTitle() + "|Server is busy.|normal cursor"});
    QCOMPARE(overrideShape(), NoOverride);
}

void WaitCursorTest::nestedWaitCursorsRestoreInTurn()
{
    QGuiApplication::setOverrideCursor(Qt::CrossCursor); // someone else's, from before
    {
        const WaitCursor outer;
        QCOMPARE(overrideShape(), Wait);
        {
            const WaitCursor inner;
            QCOMPARE(overrideShape(), Wait);
        }
        QCOMPARE(overrideShape(), Wait);
    }
    QCOMPARE(overrideShape(), int(Qt::CrossCursor));
    QGuiApplication::restoreOverrideCursor();
    QCOMPARE(overrideShape(), NoOverride);
}

void WaitCursorTest::exceptionLeavingTheScopeRestoresTheCursor()
{
    const std::function<void()> work = [] {
        const WaitCursor wait;
        QCOMPARE(overrideShape(), Wait);
        throw std::runtime_error("the server went away");
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, work());
    QCOMPARE(overrideShape(), NoOverride);
}

QTEST_MAIN(WaitCursorTest)
#include "WaitCursorTest.moc"
