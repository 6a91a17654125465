// The windows under a real window manager (scripts/with-x11.sh: Xvfb and
// openbox), where stacking and placement are the window manager's to do:
// every message box a main-window command raises stands above every window
// of the program, whichever dialog is open and even when the user raises
// that dialog; every window opens wholly on its screen.
#include "windows/AddAddressBook.h"
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Help.h"
#include "windows/ListFields.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/services/ApplicationTitle.h"

#include "support/ScriptedWindowTest.h"
#include "support/WindowTestModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace addressbook;
using scripted::Reply;
using windowtest::field;

namespace {

xcb_connection_t *x11()
{
    const auto *native = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_atom_t atom(const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(x11(), 0, std::strlen(name), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(x11(), cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The managed windows from bottom to top, as the window manager stacks them.
std::vector<xcb_window_t> stackingOrder()
{
    xcb_connection_t *connection = x11();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_window_t>(windows, windows + xcb_get_property_value_length(reply.get()) / 4);
}

// What a click on a window's title bar has the window manager do: a
// request to activate it (and so raise it) from the user, as a pager sends.
void activateAsTheUserDoes(const QWidget &window)
{
    xcb_connection_t *connection = x11();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // from the user
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

// The program's visible windows other than box that the window manager
// stacks above it, by object name; empty when it stands above them all.
QStringList windowsAbove(const QWidget &box)
{
    const std::vector<xcb_window_t> order = stackingOrder();
    const auto position = [&order](const QWidget &window) -> qsizetype {
        const auto found = std::find(order.begin(), order.end(), static_cast<xcb_window_t>(window.winId()));
        return found == order.end() ? -1 : found - order.begin();
    };
    const qsizetype boxAt = position(box);
    if (boxAt < 0)
        return {QStringLiteral("(the box is not managed)")};
    QStringList above;
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (window != &box && window->isVisible() && window->internalWinId() && position(*window) > boxAt)
            above << window->objectName();
    return above;
}

// Waits up to a second for the window manager to stack box above every
// other window of the program; what stands above it then.
QStringList windowsAboveOnceSettled(const QWidget &box)
{
    QElapsedTimer waited;
    waited.start();
    QStringList above;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        xcb_flush(x11());
        QTest::qWait(20);
        above = windowsAbove(box);
    } while (!above.isEmpty() && waited.elapsed() < 1000);
    return above;
}

} // namespace

class WindowManagerTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boxesStandAboveEveryWindow_data();
    void boxesStandAboveEveryWindow();
    void windowsOpenWhollyOnTheScreen();

private:
    QWidget *openDialog(const QString &dialog);
    // Answers each box the program runs, in turn, with the next of answers
    // (a button's caption), once it has noted where the window manager
    // stacked it (and again after raising raiseDuring, as a user's click
    // on its title bar does) in seen as "title|windows above it".
    void answerBoxes(QStringList answers, QWidget *raiseDuring);

    QStringList seen;
    QStringList pendingAnswers;
    QPointer<QWidget> raised;
    QTimer watcher;
};

void WindowManagerTest::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11())
        QSKIP("needs an X11 display with a window manager: run it through scripts/with-x11.sh");
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, this, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || pendingAnswers.isEmpty())
            return;
        watcher.stop();
        QString line = box->windowTitle() + QLatin1Char('|') +
                       (QTest::qWaitForWindowExposed(box) ? windowsAboveOnceSettled(*box).join(',')
                                                          : QStringLiteral("(never shown)"));
        if (raised) {
            activateAsTheUserDoes(*raised);
            QTest::qWait(200);
            line += QLatin1String("|raised: ") + windowsAboveOnceSettled(*box).join(',');
        }
        seen << line;
        const QString caption = pendingAnswers.takeFirst();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == caption)
                button->click();
        if (!pendingAnswers.isEmpty())
            watcher.start();
    });
}

void WindowManagerTest::init()
{
    setUp({scripted::Book("Global Address List", 2, {}),
           scripted::Book("Personal", 1, {scripted::Entry("Hopper", {field("Last Name", "Hopper")})})});
    program = std::make_unique<Program>();
    seen.clear();
}

void WindowManagerTest::cleanup()
{
    watcher.stop();
    pendingAnswers.clear();
    tearDown();
}

QWidget *WindowManagerTest::openDialog(const QString &dialog)
{
    if (dialog == QLatin1String("Add Address Book")) {
        click(main().AddAddressBookButton);
        return &addBookDialog();
    }
    if (dialog == QLatin1String("Add Record")) {
        click(main().AddRecordButton);
        return &recordDialog();
    }
    if (dialog == QLatin1String("List Fields")) {
        click(main().ListFieldsButton);
        return &fieldListDialog();
    }
    click(main().HelpButton);
    return &helpWindow();
}

void WindowManagerTest::answerBoxes(QStringList answers, QWidget *raiseDuring)
{
    pendingAnswers = std::move(answers);
    raised = raiseDuring;
    watcher.start();
}

void WindowManagerTest::boxesStandAboveEveryWindow_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("serverFails"); // the command's first call to the server
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("boxesSeen");

    const QStringList noneAbove{"Confirm||raised: "};
    const QStringList twoNoneAbove{"Confirm||raised: ", applicationTitle() + "||raised: "};
    for (const char *dialog : {"Add Address Book", "Add Record", "List Fields", "Help"}) {
        QTest::addRow("%s open, Delete Address Book asks", dialog)
            << dialog << false << QStringList{"&No"} << noneAbove;
        QTest::addRow("%s open, Delete Address Book fails", dialog)
            << dialog << true << QStringList{"&Yes", "OK"} << twoNoneAbove;
    }
}

void WindowManagerTest::boxesStandAboveEveryWindow()
{
    QFETCH(QString, dialog);
    QFETCH(bool, serverFails);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, boxesSeen);

    start();
    showMain();
    typeBookName(QStringLiteral("Personal"));
    QWidget *open = openDialog(dialog);
    QVERIFY(open->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(open));
    boxes.clear();
    windowtest::stopRecordingBoxes();
    if (serverFails)
        server->replyTo("Books.Count", Reply::fail("Server is busy"));

    answerBoxes(answers, open);
    click(main().DeleteAddressBookButton);

    QVERIFY2(pendingAnswers.isEmpty(), qPrintable(pendingAnswers.join(',')));
    QCOMPARE(seen, boxesSeen);
    QCOMPARE(serverBookNames(), (QStringList{"Global Address List", "Personal"}));
}

void WindowManagerTest::windowsOpenWhollyOnTheScreen()
{
    start();
    showMain();
    typeBookName(QStringLiteral("Personal"));
    for (const QString &dialog : {QStringLiteral("Help"), QStringLiteral("Add Address Book"),
                                  QStringLiteral("Add Record"), QStringLiteral("List Fields")}) {
        QWidget *window = openDialog(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Until the window manager has framed it and the program has
        // answered its placement.
        QTest::qWait(300);
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (window == &helpWindow()) {
            // Its layout position where the window fits there; else moved
            // just enough.
            const QRect design(THelpForm::Position, THelpForm::OuterSize);
            if (available.contains(design)) {
                QCOMPARE(frame.topLeft(), design.topLeft());
            } else {
                QCOMPARE(frame.x(), design.x());
                QCOMPARE(frame.bottom(), available.bottom());
            }
        }
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                .arg(dialog)
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    }
}

QTEST_MAIN(WindowManagerTest)
#include "WindowManagerTest.moc"
