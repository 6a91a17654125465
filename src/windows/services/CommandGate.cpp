/*
 * Refusing a command while another runs only sounds the system beep.
 */
#include "CommandGate.h"

#include <QApplication>

namespace addressbook {

void CommandGate::refuse() noexcept
{
    QApplication::beep();
}

} // namespace addressbook
