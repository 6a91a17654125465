#pragma once

#include "controls/SecondaryWindow.h"

class QLabel;
class QLineEdit;

namespace addressbook {

class Program;
class PushButton;

// The Add Address Book dialog: modeless, kept on top, fixed size, without
// title-bar buttons. It is hidden, never destroyed, between showings, so the
// name typed and the second button's caption last: once a book has been
// added, the button reads "Close" for the rest of the run, and leaving the
// dialog by it shows the book the main window's drop-down names.
class TAddAddressBookForm : public SecondaryWindow {
    Q_OBJECT
public:
    explicit TAddAddressBookForm(Program &program);

    // Controls, in declaration order; children of the window, which owns
    // them.
    QLabel *Label1;
    QLineEdit *AddressBookEdit;
    PushButton *AddButton;
    PushButton *CancelButton;

    // Event handlers. AddButtonClick and CancelButtonClick may throw
    // automation::Error; the wiring runs them through the program's command
    // gate, which reports what escapes. What was done before the failing
    // call stays done.
    void FormShow() override;
    void AddressBookEditKeyPress(QChar &key);
    void AddButtonClick();
    void CancelButtonClick();

private:
    Program &program_;
};

} // namespace addressbook
