/*
 * Marks the window as keyboard-focused, then focuses the widget with Tab's reason.
 */
#include "VisibleFocus.h"

#include <QWidget>

namespace addressbook {

void moveFocusVisibly(QWidget &widget)
{
    widget.window()->setAttribute(Qt::WA_KeyboardFocusChange);
    widget.setFocus(Qt::TabFocusReason);
}

} // namespace addressbook
