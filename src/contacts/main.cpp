/*
 * Passes the program's arguments, without its name, to ContactsCommand::run along with standard
 * output, standard error and whether standard error is a terminal.
 */
#include "contacts/ContactsCommand.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return contacts::ContactsCommand::run(arguments, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
