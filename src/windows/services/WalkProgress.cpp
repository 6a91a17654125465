/*
 * Sets up a modal progress dialog that has no cancel button and ignores close requests. step
 * counts locally, and update passes the count to the dialog.
 */
#include "WalkProgress.h"

#include "ApplicationTitle.h"

#include <QCloseEvent>
#include <QLabel>

#include <algorithm>

namespace addressbook {

// A zero or negative step count still gives a range of 0 to 1 rather than 0 to 0, so the bar never
// becomes a busy indicator.
WalkProgress::WalkProgress(QWidget *owner, const QString &objectName, const QString &label, int steps)
    : QProgressDialog(label, QString(), 0, std::max(steps, 1), owner,
                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(objectName);
    // The label names a book: the server's text, shown as it is.
    auto *text = new QLabel(label, this);
    text->setTextFormat(Qt::PlainText);
    setLabel(text);
    setWindowTitle(applicationTitle());
    setWindowModality(Qt::ApplicationModal);
    setCancelButton(nullptr);
    setMinimumDuration(500);
    // Reaching the maximum neither hides nor resets the dialog, so the caller decides when it
    // goes.
    setAutoClose(false);
    setAutoReset(false);
    setValue(0); // starts the clock
    sinceUpdate_.start();
}

void WalkProgress::update()
{
    sinceUpdate_.restart();
    setValue(done_);
}

void WalkProgress::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

} // namespace addressbook
