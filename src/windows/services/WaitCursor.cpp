/*
 * Pairs one override-cursor push in the constructor with one restore in the destructor, and skips
 * both without a GUI application.
 */
#include "WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace addressbook {

WaitCursor::WaitCursor()
{
    if (qGuiApp) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        set_ = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (set_ && qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace addressbook
