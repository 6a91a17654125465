/*
 * Gives the fixtures their program-level steps: creating the windows, showing the main one,
 * reaching each form and control through the program's members, and driving widgets with simulated
 * mouse and key events. Every accessor dereferences a program member, so the test must create
 * program before calling any of them.
 */
#include "support/WindowTest.h"

#include "windows/AddAddressBook.h"
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Help.h"
#include "windows/ListFields.h"
#include "windows/controls/StringGrid.h"

#include "automation/Conversions.h"

#include <QLineEdit>
#include <QTest>

using namespace addressbook;

namespace windowtest {

void WindowTest::start()
{
    QVERIFY(program->createWindows());
}

void WindowTest::startWithoutBoxes()
{
    QVERIFY(program->createWindows());
    // The recorded box lines, joined, become the failure message, so a failed check shows what the
    // user saw.
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
}

void WindowTest::startShown()
{
    QVERIFY(program->createWindows());
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
}

void WindowTest::showMain()
{
    main().show();
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
}

TAddressBookPelgarMainForm &WindowTest::main() const
{
    return *program->AddressBookPelgarMainForm;
}

TAddAddressBookForm &WindowTest::addBookDialog() const
{
    return *program->AddAddressBookForm;
}

TAddRecordForm &WindowTest::recordDialog() const
{
    return *program->AddRecordForm;
}

TListFieldsForm &WindowTest::fieldListDialog() const
{
    return *program->ListFieldsForm;
}

THelpForm &WindowTest::helpWindow() const
{
    return *program->HelpForm;
}

StringGrid &WindowTest::grid() const
{
    return *main().DisplayStringGrid;
}

DropDownComboBox &WindowTest::combo() const
{
    return *main().AddressBookComboBox;
}

QString WindowTest::shownBook() const
{
    // Reads Name from the current book object through automation, so the value comes from the book
    // itself rather than from any widget.
    return QString::fromStdString(automation::toText(program->state.CurrentBook.get("Name")));
}

void WindowTest::click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

void WindowTest::retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // Select-all followed by Delete empties the edit through key events, as a user clearing it
    // would.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void WindowTest::typeBookName(const QString &name) const
{
    QLineEdit &edit = *combo().lineEdit();
    // The first typed key replaces the selection; unlike retype, no Delete is sent.
    edit.selectAll();
    QTest::keyClicks(&edit, name);
}

} // namespace windowtest
