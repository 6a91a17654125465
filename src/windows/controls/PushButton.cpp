/*
 * Clicks a focused button on Return or Enter, and never lets it become a default button.
 */
#include "PushButton.h"

#include <QKeyEvent>

namespace addressbook {

PushButton::PushButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // Repeats of a held key go to the base handler instead of clicking again.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace addressbook
