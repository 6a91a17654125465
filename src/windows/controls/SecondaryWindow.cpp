/*
 * Shows a hidden top-level window along one path that runs its show handler, places it and keeps
 * its frame on screen. showWindow centres the window on its first showing when asked, fits it with
 * the size known before showing, then shows it and arms framedFitPending_. moveEvent and
 * resizeEvent use that flag once the window manager reports frame margins, fitting the window a
 * second time with its real frame. closeEvent refuses window-manager close requests for windows
 * whose custom flags leave out the close button.
 */
#include "SecondaryWindow.h"

#include "windows/services/RunHandler.h"

#include "windows/services/MessageBoxes.h"
#include "windows/services/ScreenPlacement.h"
#include "windows/services/TitleBarButtons.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace addressbook {

SecondaryWindow::SecondaryWindow(Placement placement, QWidget *parent)
    : QWidget(parent, Qt::Window), placement_(placement)
{
}

void SecondaryWindow::showWindow()
{
    if (!isVisible()) {
        const MessageBoxes::Owner owner(this);
        runHandler([this] { FormShow(); });
        if (!shownBefore_ && placement_ == Placement::CentreOnFirstShow)
            centreOnScreen(*this);
        shownBefore_ = true;
        // This fit uses the unframed size; framing may enlarge the window, so the flag set next
        // asks for one more fit.
        keepOnScreen(*this, expectedOuterSize());
        // Set before show(), since show() can itself send the move and resize events that carry
        // out the framed fit.
        framedFitPending_ = true;
        show();
        keepFramedOnScreen();
        declareTitleBarButtons(*this);
    }
    raise();
    if (!isMinimized())
        activateWindow();
}

bool SecondaryWindow::refusesCloseRequest(QCloseEvent *event)
{
    const Qt::WindowFlags flags = windowFlags();
    // Only a spontaneous request, from the window manager, is refused, and only on a window with
    // custom flags lacking the close button; close() called from code still closes.
    if (!event->spontaneous() || !flags.testFlag(Qt::CustomizeWindowHint) ||
        flags.testFlag(Qt::WindowCloseButtonHint))
        return false;
    event->ignore();
    return true;
}

void SecondaryWindow::closeEvent(QCloseEvent *event)
{
    if (!refusesCloseRequest(event))
        QWidget::closeEvent(event);
}

QSize SecondaryWindow::expectedOuterSize() const
{
    return frameGeometry().size();
}

void SecondaryWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    keepFramedOnScreen();
}

void SecondaryWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    keepFramedOnScreen();
}

void SecondaryWindow::keepFramedOnScreen()
{
    // The frame's margins are 0 until the window manager has framed the
    // mapped window (and stay 0 where nothing frames it).
    if (!framedFitPending_ || !isVisible() || !windowHandle() || windowHandle()->frameMargins().isNull())
        return;
    framedFitPending_ = false;
    keepOnScreen(*this, expectedOuterSize());
}

void centreOnScreen(QWidget &window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace addressbook
