/*
 * Emits clicked only when a left press and its release both land on the panel: the press sets
 * pressed_ and the release checks it, the button and the pointer position.
 */
#include "ClickPanel.h"

#include <QMouseEvent>

namespace addressbook {

ClickPanel::ClickPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

void ClickPanel::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the panel, or after a press of another button, clears pressed_ without a
    // click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}

} // namespace addressbook
