#include "SecondaryWindow.h"

#include "windows/services/RunHandler.h"

#include <QGuiApplication>
#include <QScreen>

namespace addressbook {

SecondaryWindow::SecondaryWindow(Placement placement, QWidget *parent)
    : QWidget(parent, Qt::Window), placement_(placement)
{
}

void SecondaryWindow::showWindow()
{
    if (!isVisible()) {
        runHandler([this] { FormShow(); });
        if (!shownBefore_ && placement_ == Placement::CentreOnFirstShow)
            centreOnScreen(*this);
        shownBefore_ = true;
        show();
    }
    raise();
    if (!isMinimized())
        activateWindow();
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
