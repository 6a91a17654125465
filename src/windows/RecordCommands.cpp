// The main window's record commands: Add Record, Edit Record and Delete
// Record. The record dialog does the adding and editing.
#include "AddressMainPelgar.h"

#include "AddRecord.h"
#include "Program.h"
#include "VariantText.h"
#include "controls/PushButton.h"
#include "controls/StringGrid.h"
#include "controls/VisibleFocus.h"
#include "services/MessageBoxes.h"

namespace addressbook {

using automation::Variant;

// An open record dialog keeps the mode it was shown in (see TAddRecordForm):
// Add Record and Edit Record then only bring it to the front, leaving
// AddingRecord as the dialog read it.

void TAddressBookPelgarMainForm::AddRecordButtonClick()
{
    ProgramState &state = program_.state;
    if (refusesSystemBook(QStringLiteral("You cannot add a record to the System Address Book!")))
        return;
    TAddRecordForm &dialog = *program_.AddRecordForm;
    if (!dialog.isVisible())
        state.AddingRecord = true;
    dialog.showWindow();
}

void TAddressBookPelgarMainForm::EditRecordButtonClick()
{
    ProgramState &state = program_.state;
    if (refusesSystemBook(QStringLiteral("You cannot edit a record in the System Address Book!")))
        return;
    TAddRecordForm &dialog = *program_.AddRecordForm;
    // An open dialog only comes to the front: it loaded when it was shown.
    if (!dialog.isVisible() && !rowsMatchEntries())
        return;
    // A row without a last name opens the dialog for a new entry.
    if (!dialog.isVisible())
        state.AddingRecord = DisplayStringGrid->cell(0, DisplayStringGrid->row()).isEmpty();
    dialog.showWindow();
}

void TAddressBookPelgarMainForm::DeleteRecordButtonClick()
{
    ProgramState &state = program_.state;
    if (refusesSystemBook(QStringLiteral("You cannot delete a record to the System Address Book!")))
        return;
    if (!rowsMatchEntries())
        return;
    const Variant entries = state.CurrentBook.get("AddressBookEntries");
    const Variant entry = rowsEntry(entries, DisplayStringGrid->row());
    if (entry.isEmpty())
        return;
    entry.invoke("Delete");
    // The grid keeps listing the deleted entry until it is refreshed.
    markRowsOutOfDate();
    RefreshButton->show();
    moveFocusVisibly(*RefreshButton);
}

} // namespace addressbook
