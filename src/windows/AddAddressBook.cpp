/*
 * Builds the Add Address Book dialog and its handlers. Pressing Enter in the name box only moves
 * the focus to Add. Add asks the program's AddressBooks collection to add a book of the typed
 * name, rebuilds the main window's book list and puts the name in its drop-down. It then renames
 * Cancel to Close and disables Add until the next show. Leaving by Close refreshes the main window
 * so that it shows the new book.
 */
#include "AddAddressBook.h"

#include "AddressMainPelgar.h"
#include "Program.h"
#include "VariantText.h"
#include "controls/DropDownComboBox.h"
#include "controls/KeyPress.h"
#include "controls/PushButton.h"
#include "controls/VisibleFocus.h"
#include "services/LayoutFont.h"

#include <QLabel>
#include <QLineEdit>

namespace addressbook {

namespace {

// The caption also serves as a flag: CancelButtonClick compares the button's text with it to learn
// whether a book was added.
const QString CloseCaption = QStringLiteral("Close");

} // namespace

TAddAddressBookForm::TAddAddressBookForm(Program &program)
    : SecondaryWindow(Placement::CentreOnFirstShow), program_(program)
{
    setObjectName(QStringLiteral("AddAddressBookForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Add a new Address Book"));
    setFixedSize(289, 127);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));

    const QFont largeFont = layoutFont(QStringLiteral("MS Sans Serif"), 13);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    black.setColor(QPalette::Text, Qt::black);

    Label1 = new QLabel(QStringLiteral("Enter the name of the new Address Book:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(23, 16, 243, 16);
    Label1->setFont(largeFont);
    Label1->setPalette(black);

    AddressBookEdit = new QLineEdit(this);
    AddressBookEdit->setObjectName(QStringLiteral("AddressBookEdit"));
    AddressBookEdit->setGeometry(64, 44, 161, 24);
    AddressBookEdit->setFont(largeFont);
    AddressBookEdit->setPalette(black);

    AddButton = new PushButton(QStringLiteral("Add"), this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    AddButton->setGeometry(45, 88, 75, 25);

    CancelButton = new PushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(169, 88, 75, 25);

    setTabOrder(AddressBookEdit, AddButton);
    setTabOrder(AddButton, CancelButton);
    // The focus set here covers only the first showing; FormShow sets it again each time the
    // hidden dialog comes back.
    AddressBookEdit->setFocus();

    onKeyPress(*AddressBookEdit, [this](QChar &key) { AddressBookEditKeyPress(key); });
    connect(AddButton, &QPushButton::clicked, this, program_.commands.slot(this, &TAddAddressBookForm::AddButtonClick));
    connect(CancelButton, &QPushButton::clicked, this,
            program_.commands.slot(this, &TAddAddressBookForm::CancelButtonClick));
}

void TAddAddressBookForm::FormShow()
{
    AddressBookEdit->setFocus();
    // Add was disabled by a successful add, so each showing allows one. The Close caption is not
    // reset here.
    AddButton->setEnabled(true);
}

void TAddAddressBookForm::AddressBookEditKeyPress(QChar &key)
{
    // Enter only leads on to Add; adding is the button's.
    if (key == QChar(13))
        moveFocusVisibly(*AddButton);
}

void TAddAddressBookForm::AddButtonClick()
{
    TAddressBookPelgarMainForm &main = *program_.AddressBookPelgarMainForm;
    const QString name = AddressBookEdit->text();

    // The typed name goes to the server unchecked, so it may be empty or a duplicate. If this call
    // throws, the list, the drop-down and the buttons below stay as they were.
    program_.state.AddressBooks.invoke("Add", {asVariant(name)});
    main.rebuildBookList();
    // Text set from code raises no change in the drop-down, so the grid keeps showing the old book
    // until the dialog is left by Close.
    main.AddressBookComboBox->setText(name);

    CancelButton->setText(CloseCaption);
    CancelButton->setFocus(Qt::OtherFocusReason);
    // Disabling Add stops a second press from adding the same name again.
    AddButton->setEnabled(false);
}

void TAddAddressBookForm::CancelButtonClick()
{
    // The dialog is hidden rather than closed, so its text and captions carry over to the next
    // showing.
    hide();
    // A Cancel with no book added leaves the main window untouched.
    if (CancelButton->text() != CloseCaption)
        return;
    TAddressBookPelgarMainForm &main = *program_.AddressBookPelgarMainForm;
    // RefreshDisplay shows the book whose name the drop-down's text holds, which is the new book
    // unless the user has changed the drop-down since.
    main.RefreshDisplay();
    main.AddressBookLabel->setText(main.comboText());
    main.AddressBookLabel->adjustSize();
}

} // namespace addressbook
