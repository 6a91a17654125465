// The main window's record commands: Add Record, Edit Record and Delete
// Record. The record dialog does the adding and editing.
#include "AddressMainPelgar.h"

#include "Program.h"

namespace addressbook {

void TAddressBookPelgarMainForm::AddRecordButtonClick()
{
}

void TAddressBookPelgarMainForm::EditRecordButtonClick()
{
}

void TAddressBookPelgarMainForm::DeleteRecordButtonClick()
{
}

} // namespace addressbook
