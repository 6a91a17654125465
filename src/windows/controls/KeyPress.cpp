/*
 * Turns Qt key presses into the classic key-press hook. onKeyPress attaches a KeyPressFilter to
 * the widget; for each key press the filter picks out one character and hands it to the handler by
 * reference. The filter then decides from the handler's change whether the widget still gets the
 * event. enterMovesFocus builds on this to move the focus on Enter.
 */
#include "KeyPress.h"

#include "VisibleFocus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace addressbook {

namespace {

// Character 13 for both Enter keys, the typed character for the rest; keys
// that type nothing (arrows, function keys) are no key press.
QChar typedCharacter(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return QChar(13);
    const QString text = event.text();
    // A press yielding no text or more than one character, as with composed input, gives the null
    // character, and the filter lets it through untouched.
    return text.size() == 1 ? text.front() : QChar();
}

class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QWidget &widget, std::function<void(QChar &)> handler)
        : QObject(&widget), handler_(std::move(handler))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        QChar key = typedCharacter(*static_cast<QKeyEvent *>(event));
        if (key.isNull())
            return false;
        handler_(key);
        // Only a key set to null is swallowed; a handler that replaces the character with another
        // one does not change what the widget receives.
        return key.isNull();
    }

private:
    std::function<void(QChar &)> handler_;
};

} // namespace

void onKeyPress(QWidget &widget, std::function<void(QChar &key)> handler)
{
    // The filter is a child of the widget, so it is deleted with it; no handle is returned, so it
    // cannot be removed earlier.
    new KeyPressFilter(widget, std::move(handler));
}

void enterMovesFocus(QWidget &from, QWidget &to)
{
    QWidget *target = &to;
    // Other characters reach the handler and are left alone, so the widget gets every key, Enter
    // included.
    onKeyPress(from, [target](QChar &key) {
        if (key == QChar(13))
            moveFocusVisibly(*target);
    });
}

} // namespace addressbook
