#pragma once

#include <QChar>

#include <functional>

class QWidget;

namespace addressbook {

// The classic key-press event: handler sees each character typed into
// widget, by reference, before the widget's own handling; Enter arrives as
// character 13. The key then goes on to the widget as it was, unless the
// handler has set it to 0, which swallows it.
void onKeyPress(QWidget &widget, std::function<void(QChar &key)> handler);

// The dialogs' Enter key: Enter typed into from moves the focus to to,
// without pressing anything and without swallowing the key. Other keys are
// not looked at.
void enterMovesFocus(QWidget &from, QWidget &to);

} // namespace addressbook
