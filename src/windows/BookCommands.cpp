// The main window's book commands: Add Address Book (the dialog does the
// adding) and Delete Address Book, and the drop-down's list both rebuild.
#include "AddressMainPelgar.h"

#include "AddAddressBook.h"
#include "Program.h"
#include "VariantText.h"
#include "controls/DropDownComboBox.h"
#include "services/MessageBoxes.h"

#include "automation/Variant.h"

namespace addressbook {

using automation::Variant;

namespace {

const QString SystemBookNotice = QStringLiteral("You cannot delete the System Address Book!");

} // namespace

void TAddressBookPelgarMainForm::AddAddressBookButtonClick()
{
    program_.AddAddressBookForm->showWindow();
}

void TAddressBookPelgarMainForm::DeleteAddressBookButtonClick()
{
    ProgramState &state = program_.state;

    if (refusesSystemBook(SystemBookNotice))
        return;

    const MessageBoxes::Answer answer = MessageBoxes::typed(
        MessageBoxes::Type::Confirm, QStringLiteral("Delete ") + comboText() + QLatin1Char('?'),
        MessageBoxes::Buttons::YesNo);
    if (answer != MessageBoxes::Answer::Yes)
        return;

    // The book the drop-down names, exactly, first match wins.
    std::int32_t position = 0;
    bool found = false;
    const int books = asInteger(state.AddressBooks.get("Count"));
    for (position = 1; position <= books; ++position) {
        const Variant book = state.AddressBooks.call("Item", {Variant(position)});
        if (asText(book.get("Name")) == comboText()) {
            // The drop-down may name another book than the one on display
            // (typed in, or just added), so the book to delete is checked
            // itself.
            if (asInteger(book.get("ObjType")) == SystemBookObjType) {
                MessageBoxes::notice(SystemBookNotice);
                return;
            }
            found = true;
            break;
        }
    }
    if (!found)
        return;

    automation::assignCall(state.CurrentBook, state.AddressBooks, "Item", {Variant::byRef(position)});
    state.CurrentBook.invoke("Delete");

    rebuildBookList();
    AddressBookComboBox->setText(asText(state.AddressBooks.call("Item", {Variant(1)}).get("Name")));
    RefreshDisplay();
}

void TAddressBookPelgarMainForm::rebuildBookList()
{
    AddressBookComboBox->clearText();
    refillBookList();
}

void TAddressBookPelgarMainForm::refillBookList()
{
    ProgramState &state = program_.state;
    AddressBookComboBox->clearItems();
    const int books = asInteger(state.AddressBooks.get("Count"));
    for (int i = 1; i <= books; ++i) {
        const Variant book = state.AddressBooks.call("Item", {Variant(i)});
        AddressBookComboBox->appendItem(asText(book.get("Name")));
    }
}

} // namespace addressbook
