#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace addressbook {

// Where a window opens: wholly on the screen it opens on.

// The screen a frame at topLeft opens on: the one holding that corner, else
// the one it overlaps most, else the primary screen (null only without any
// screen).
QScreen *screenAt(const QRect &frame);

// The top-left corner that puts frame wholly inside area, moving it no
// further than it must; a frame larger than area keeps its top-left corner
// (title bar) inside it.
QPoint whollyInside(const QRect &frame, const QRect &area);

// Moves window (by its frame's top-left corner) just enough for a frame of
// outerSize there to lie wholly on its screen's available area. Where it fits,
// it stays.
void keepOnScreen(QWidget &window, QSize outerSize);

} // namespace addressbook
