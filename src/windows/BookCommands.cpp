// The main window's book commands: Add Address Book and Delete Address Book.
#include "AddressMainPelgar.h"

#include "Program.h"

namespace addressbook {

void TAddressBookPelgarMainForm::AddAddressBookButtonClick()
{
}

void TAddressBookPelgarMainForm::DeleteAddressBookButtonClick()
{
}

} // namespace addressbook
