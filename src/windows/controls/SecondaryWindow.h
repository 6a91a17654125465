#pragma once

#include <QWidget>

class QCloseEvent;

namespace addressbook {

// Base of the dialogs and the help window: created hidden at start, hidden
// (never destroyed) when closed, centred on the screen at their first showing
// when asked to be, and shown where they last stood afterwards.
class SecondaryWindow : public QWidget {
    Q_OBJECT
public:
    enum class Placement { CentreOnFirstShow, DesignPosition };

    SecondaryWindow(Placement placement, QWidget *parent = nullptr);

    // Makes the window visible and brings it to the front. The show handler
    // runs only when a hidden window becomes visible; showing a visible
    // window only raises it. A minimised window stays minimised.
    void showWindow();

protected:
    // Runs when the hidden window becomes visible, before it is displayed.
    virtual void FormShow() {}

    // A window without a close box is closed only by its own buttons: the
    // window manager's close request (Alt+F4) would hide it behind its
    // handlers' back. Ignores such a request and returns true.
    bool refusesCloseRequest(QCloseEvent *event);
    void closeEvent(QCloseEvent *event) override;

private:
    Placement placement_;
    bool shownBefore_ = false;
};

// Moves a window so that its frame is centred on the primary screen.
void centreOnScreen(QWidget &window);

} // namespace addressbook
