/*
 * Finds the screen a window frame belongs to and moves the frame's top-left corner so that the
 * frame lies on that screen's available area; keepOnScreen combines screenAt and whollyInside.
 */
#include "ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace addressbook {

QScreen *screenAt(const QRect &frame)
{
    if (QScreen *holding = QGuiApplication::screenAt(frame.topLeft()))
        return holding;
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        // Widened to 64 bits before multiplying. A screen with no overlap has an empty
        // intersection and area 0, so it never beats bestArea.
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

QPoint whollyInside(const QRect &frame, const QRect &area)
{
    QPoint topLeft = frame.topLeft();
    // Right and bottom edges first, so that the left and top ones win when
    // the frame is larger than the area.
    topLeft.setX(std::min(topLeft.x(), area.right() + 1 - frame.width()));
    topLeft.setY(std::min(topLeft.y(), area.bottom() + 1 - frame.height()));
    // For example, with an area of x 0 to 1919 and a frame 2000 wide at x 100, the step above
    // gives -80 and this one gives 0, so the left edge stays on screen.
    topLeft.setX(std::max(topLeft.x(), area.left()));
    topLeft.setY(std::max(topLeft.y(), area.top()));
    return topLeft;
}

void keepOnScreen(QWidget &window, QSize outerSize)
{
    const QRect frame(window.frameGeometry().topLeft(), outerSize);
    QScreen *screen = screenAt(frame);
    if (!screen)
        return;
    const QPoint topLeft = whollyInside(frame, screen->availableGeometry());
    if (topLeft != frame.topLeft())
        window.move(topLeft);
}

} // namespace addressbook
