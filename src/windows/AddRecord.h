#pragma once

#include "controls/SecondaryWindow.h"

#include <string_view>

class QLabel;
class QLineEdit;

namespace addressbook {

class Program;
class PushButton;

// The record dialog: adds an entry to the book on display or edits the
// entry of the selected row. Modeless, kept on top, fixed size.
//
// The mode is fixed when the hidden dialog is shown (from AddingRecord) and
// holds until it is closed: the record commands only bring an open dialog to
// the front, so caption, values and action always belong together.
//
// In edit mode the show handler keeps the loaded entry's field collection in
// RecordFields, and Update writes through it: the values go into the entry
// that was loaded, whatever row or book is selected or whatever entries are
// added or deleted meanwhile. If that entry is gone, the server refuses the
// first call and nothing is written. A load that did not complete leaves
// RecordFields empty, and Update then refuses rather than writing the
// blanks of boxes that were never filled.
//
// Handlers throw automation::Error; the buttons run them through the
// program's command gate, which reports what escapes. What a failing handler
// did before the failing call stays done.
class TAddRecordForm : public SecondaryWindow {
    Q_OBJECT
public:
    explicit TAddRecordForm(Program &program);

    // Controls, in declaration order; children of the window, which owns
    // them.
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    PushButton *AddButton;
    PushButton *CancelButton;
    QLineEdit *LastNameEdit;
    QLineEdit *FirstNameEdit;
    QLineEdit *PhoneEdit;
    QLineEdit *UserIDEdit;
    QLineEdit *EMailEdit;
    QLineEdit *TestFieldEdit;

    // Event handlers. The six boxes' Enter handlers are wired from the
    // binding table in the constructor.
    void FormShow() override;
    void CancelButtonClick();
    void AddButtonClick();
    void FormClose();

    // The 1-based index in RecordFields of the first field whose name equals
    // fieldName ASCII case-insensitively, or 0. Reads RecordFields.Count
    // afresh at every call, so a field added a step earlier is found.
    int FindField(std::string_view fieldName);

    // True while the dialog adds an entry, false while it edits one.
    bool adding() const { return adding_; }

    // Keeps the dialog hidden once when the show handler found that another
    // program changed the book under the selected row (the main window has
    // said so and refreshed the display): there is no entry to edit.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The box bound to each record column's field, in binding order.
    QLineEdit *box(int binding) const;
    // Edit mode: the selected row's entry into RecordFields and the boxes.
    void loadSelectedEntry();
    // Add mode: adds the entry and makes RecordFields its fields. Returns
    // false, having told the user, when the new entry cannot be told apart
    // from the others; nothing is written then.
    bool addEntry();
    // The attempt to define "Test Field" in the book; a refusal is expected
    // (the book may define it already) and passed over.
    void defineTestField();

    Program &program_;
    bool adding_ = true;
    bool stayHidden_ = false;
};

} // namespace addressbook
