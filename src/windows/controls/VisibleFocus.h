#pragma once

class QWidget;

namespace addressbook {

// Moves the focus to widget as the Tab key would, focus frame and all. Qt
// shows the frame only after a focus change made by the keyboard; a move
// the program makes for the user (Enter in a dialog's edit box, the
// refresh button after a deletion) must show where the focus went too.
void moveFocusVisibly(QWidget &widget);

} // namespace addressbook
