#include "MessageBoxes.h"

#include "ApplicationTitle.h"
#include "LayoutFont.h"
#include "ScreenPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace addressbook::MessageBoxes {

namespace {

Responder &responder()
{
    static Responder instance;
    return instance;
}

QPointer<QWidget> &currentOwner()
{
    static QPointer<QWidget> owner;
    return owner;
}

// QMessageBox wraps its text itself; its label is capped here so that long
// texts wrap at half the screen's width.
void capTextWidth(QMessageBox &box)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const int half = screen ? screen->geometry().width() / 2 : 512;
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
        label->setMaximumWidth(half);
    }
}

// Whether a window of the program other than except stays on top of other
// windows and is on screen.
bool programWindowOnTop(const QWidget *except)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [except](const QWidget *window) {
        return window != except && window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

std::unique_ptr<QMessageBox> makeBox(const QString &title, QMessageBox::Icon icon, const QString &text,
                                     Buttons buttons)
{
    QWidget *owner = currentOwner() ? currentOwner()->window() : nullptr;
    auto box = std::make_unique<QMessageBox>(owner);
    box->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));
    box->setWindowTitle(title);
    box->setIcon(icon);
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    // QMessageBox sets its window flags afresh here: stay-on-top after it.
    box->setWindowModality(Qt::ApplicationModal);
    // Above every window of the program, not only its owner: a box that
    // asks must never open below a dialog, with the keyboard in it unseen.
    // A stay-on-top window of the program makes the box one too.
    if (programWindowOnTop(box.get()))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (buttons == Buttons::Ok) {
        QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    } else {
        QPushButton *yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        QPushButton *no = box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        box->setDefaultButton(yes);
        box->setEscapeButton(no);
    }
    capTextWidth(*box);
    return box;
}

// A box transient for its owner is stacked with its owner, so a window
// manager leaves it below a stay-on-top dialog of the program. Transient for
// no window of the program (Qt then names the program's client leader,
// ICCCM 4.1.2.6), it is stacked on its own, in the stay-on-top layer when it
// stays on top, and comes back to the front when the user clicks a window it
// blocks. Its owner still owns it.
void aboveTheWholeProgram(QMessageBox &box)
{
    box.winId();
    if (QWindow *window = box.windowHandle())
        window->setTransientParent(nullptr);
}

Answer run(QMessageBox &box)
{
    if (const Responder &answer = responder())
        return answer(box);
    // Centred on the screen, not over the owner.
    box.adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), box.size());
        frame.moveCenter(screen->availableGeometry().center());
        // A box taller than the screen keeps its title bar on it.
        box.move(whollyInside(frame, screen->availableGeometry()));
    }
    aboveTheWholeProgram(box);
    box.exec();
    return answerOf(box);
}

} // namespace

std::unique_ptr<QMessageBox> buildNotice(const QString &text)
{
    return makeBox(applicationTitle(), QMessageBox::NoIcon, text, Buttons::Ok);
}

std::unique_ptr<QMessageBox> buildTyped(Type type, const QString &text, Buttons buttons)
{
    switch (type) {
    case Type::Error: return makeBox(QStringLiteral("Error"), QMessageBox::Critical, text, buttons);
    case Type::Information:
        return makeBox(QStringLiteral("Information"), QMessageBox::Information, text, buttons);
    case Type::Confirm: return makeBox(QStringLiteral("Confirm"), QMessageBox::Question, text, buttons);
    }
    return makeBox(QString(), QMessageBox::NoIcon, text, buttons);
}

std::unique_ptr<QMessageBox> buildFailureReport(const QString &failureText)
{
    return makeBox(applicationTitle(), QMessageBox::Critical, failureText + QLatin1Char('.'), Buttons::Ok);
}

Answer answerOf(const QMessageBox &box)
{
    const QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        return box.buttons().size() == 1 ? Answer::Ok : Answer::No;
    const QString caption = clicked->text();
    if (caption == QLatin1String("&Yes"))
        return Answer::Yes;
    if (caption == QLatin1String("&No"))
        return Answer::No;
    return Answer::Ok;
}

void notice(const QString &text)
{
    run(*buildNotice(text));
}

Answer typed(Type type, const QString &text, Buttons buttons)
{
    return run(*buildTyped(type, text, buttons));
}

void reportFailure(const QString &failureText)
{
    run(*buildFailureReport(failureText));
}

Owner::Owner(QWidget *window) : previous_(currentOwner())
{
    currentOwner() = window;
}

Owner::~Owner()
{
    currentOwner() = previous_;
}

void setResponder(Responder answer)
{
    responder() = std::move(answer);
}

} // namespace addressbook::MessageBoxes
