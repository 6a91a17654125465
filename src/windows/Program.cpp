/*
 * Runs the program from its command line to its exit. runProgram answers the information switches
 * before any application object exists, then ends early on a registration switch, and otherwise
 * creates the windows and runs the event loop. endAutomation is called both after the loop and
 * from the destructor; its isInitialized check makes the second call do nothing.
 */
#include "Program.h"

#include "AddAddressBook.h"
#include "AddRecord.h"
#include "AddressMainPelgar.h"
#include "Help.h"
#include "ListFields.h"
#include "services/RunHandler.h"

#include "automation/Runtime.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace addressbook {

Program::Program() = default;

Program::~Program()
{
    // This covers the path where createWindows returned false and run never ran.
    endAutomation();
}

bool Program::createWindows()
{
    AddressBookPelgarMainForm = std::make_unique<TAddressBookPelgarMainForm>(*this);
    // The main window's creation handler may call terminate, such as after a failed login; the
    // flag checked next stops creation before any other window is built.
    runHandler([this] { AddressBookPelgarMainForm->FormCreate(); });
    if (terminated_)
        return false;
    AddAddressBookForm = std::make_unique<TAddAddressBookForm>(*this);
    AddRecordForm = std::make_unique<TAddRecordForm>(*this);
    ListFieldsForm = std::make_unique<TListFieldsForm>(*this);
    HelpForm = std::make_unique<THelpForm>(*this);
    // The help window's creation handler also runs through runHandler; whatever it does, creation
    // still counts as having succeeded.
    runHandler([this] { HelpForm->FormCreate(); });
    return true;
}

int Program::run()
{
    AddressBookPelgarMainForm->show();
    const int code = QApplication::exec();
    // Ending automation here, while all windows still exist, releases the state's references
    // before the windows are destroyed.
    endAutomation();
    return code;
}

void Program::endAutomation() noexcept
{
    if (!automation::isInitialized())
        return;
    // The references must be released before uninitialize, because none may be released after
    // automation use has ended.
    state.releaseAll();
    automation::uninitialize();
}

bool startupSwitchEndsProgram(const QStringList &arguments)
{
    // Index 0 is the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // An argument needs a prefix and at least one character after it, so "/" alone and plain
        // words are skipped; "-unregserver" gives the name "unregserver", which matches
        // case-insensitively.
        if (argument.size() < 2 || (argument[0] != QLatin1Char('/') && argument[0] != QLatin1Char('-')))
            continue;
        const QString name = argument.mid(1);
        if (name.compare(QLatin1String("REGSERVER"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("UNREGSERVER"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

namespace {

constexpr const char *HelpText =
    "Usage: AddressPelgar\n"
    "\n"
    "Browses and maintains the address books of your account on the collaboration\n"
    "server (\"ValdrinOrvastaSession\"). The store it opens: $VALDRIN_ORVASTA_STORE,\n"
    "else the line \"store = ...\" in $XDG_CONFIG_HOME/addresspelgar/addresspelgar.conf\n"
    "(~/.config/addresspelgar/addresspelgar.conf), else\n"
    "~/.local/share/addresspelgar/store.sqlite. See AddressPelgar(1).\n"
    "\n"
    "  --help      print this text and end\n"
    "  --version   print the version and end\n";

// The text an information switch asks for, or null.
const char *informationAsked(int argc, char **argv)
{
    // The first information switch found wins: "--version --help" prints only the version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return HelpText;
        if (std::strcmp(argv[i], "--version") == 0)
            return "AddressPelgar " ADDRESSPELGAR_VERSION "\n";
    }
    return nullptr;
}

} // namespace

int runProgram(int argc, char **argv)
{
    // The text goes to standard output and the program exits with 0 without building the
    // application object.
    if (const char *text = informationAsked(argc, argv)) {
        std::fputs(text, stdout);
        return 0;
    }
    QApplication application(argc, argv);
    // The main window's closing ends the program, open dialogs or not.
    application.setQuitOnLastWindowClosed(false);
    if (startupSwitchEndsProgram(QApplication::arguments()))
        return 0;
    Program program;
    // Exit code 1 when start-up ended the program.
    if (!program.createWindows())
        return 1;
    return program.run();
}

} // namespace addressbook
