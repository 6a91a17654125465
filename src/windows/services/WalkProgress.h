#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>

class QCloseEvent;

namespace addressbook {

// Progress of a walk over every entry of a book. It appears only when the
// walk looks like taking more than half a second; from then on each step
// lets the event loop run, so the windows stay painted. It is application
// modal, so no input reaches another window meanwhile (a command that starts
// anyway is dropped by the command gate). It offers no Cancel, and Escape
// and the close box do nothing: a walk stopped halfway would leave a book
// half changed, or the grid half filled.
class WalkProgress : public QProgressDialog {
public:
    WalkProgress(QWidget *owner, const QString &objectName, const QString &label, int steps);

    // Counts a step. The dialog hears of it at most every 20 ms: painting
    // it per step would cost more than the steps themselves.
    void step()
    {
        ++done_;
        if (sinceUpdate_.elapsed() >= 20)
            update();
    }

    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void update();

    int done_ = 0;
    QElapsedTimer sinceUpdate_;
};

} // namespace addressbook
