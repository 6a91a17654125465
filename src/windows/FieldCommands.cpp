// The main window's field commands: Add Field and Delete Field across the
// book on display, List Fields and the field dump of the selected entry.
#include "AddressMainPelgar.h"

#include "Program.h"

namespace addressbook {

void TAddressBookPelgarMainForm::AddFieldButtonClick()
{
}

void TAddressBookPelgarMainForm::DeleteFieldButtonClick()
{
}

void TAddressBookPelgarMainForm::ListFieldsButtonClick()
{
}

void TAddressBookPelgarMainForm::TestPanelClick()
{
}

} // namespace addressbook
