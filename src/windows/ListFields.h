#pragma once

#include "controls/SecondaryWindow.h"

class QLineEdit;
class QListWidget;
class QTextEdit;

namespace addressbook {

class Program;
class PushButton;

// The field list dialog: one line "Name = Value" per field of the entry in
// the main window's selected row, and their number. Modeless, kept on top,
// fixed size, without border icons: Close is its only way out. Each showing
// from hidden reads the entry afresh; showing it while it is open only
// raises it, so it keeps the entry it was filled for.
class TListFieldsForm : public SecondaryWindow {
    Q_OBJECT
public:
    explicit TListFieldsForm(Program &program);

    // Controls, in declaration order; children of the window, which owns
    // them.
    QTextEdit *Memo2;
    QLineEdit *FieldsEdit;
    PushButton *CloseButton;
    QListWidget *FieldsListBox;

    // Event handlers.
    void CloseButtonClick();

protected:
    // Empties the list and the count, then lists the fields of the selected
    // row's entry. Throws the first automation failure, a join of a value
    // that is not text included; the lines appended before it stay and the
    // count stays empty.
    // When the book changed under the selected row (another program), the
    // list stays empty and the dialog hidden: the main window has said so.
    void FormShow() override;
    void showEvent(QShowEvent *event) override;

public:
    // Keeps the dialog hidden once when FormShow found the row's entry gone.
    void setVisible(bool visible) override;

private:
    Program &program_;
    bool stayHidden_ = false;
};

} // namespace addressbook
