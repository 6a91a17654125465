#pragma once

#include <QWidget>

class QCloseEvent;
class QMoveEvent;
class QResizeEvent;

namespace addressbook {

// Base of the dialogs and the help window: created hidden at start, hidden
// (never destroyed) when closed, centred on the screen at their first showing
// when asked to be, and shown where they last stood afterwards. Each showing
// opens wholly on its screen: where the window would stand partly off it, it
// is moved just enough (again once the window manager has framed it, when the
// frame turns out larger than reckoned).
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

    // The size the window's frame will have on screen. Its frame's size by
    // default (before the window manager framed it, the client size).
    virtual QSize expectedOuterSize() const;

    // A window without a close box is closed only by its own buttons: the
    // window manager's close request (Alt+F4) would hide it behind its
    // handlers' back. Ignores such a request and returns true.
    bool refusesCloseRequest(QCloseEvent *event);
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Once framed in this showing, moves the window onto its screen if its
    // frame does not lie wholly there.
    void keepFramedOnScreen();

    Placement placement_;
    bool shownBefore_ = false;
    bool framedFitPending_ = false;
};

// Moves a window so that its frame is centred on the primary screen.
void centreOnScreen(QWidget &window);

} // namespace addressbook
