#pragma once

#include "windows/Program.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLineEdit;
class QWidget;

namespace addressbook {
class DropDownComboBox;
class StringGrid;
} // namespace addressbook

namespace windowtest {

// What every whole-window test does with the program, written once: the
// program under test, the boxes it showed, an accessor to each window and to
// the controls tests reach most, and the user's actions (a click, typing
// into an edit, typing a book name into the drop-down). The fixtures
// (ScriptedWindowTest, RealStoreWindowTest) derive from it and add the
// server and its store. It has no slots, so Qt Test runs only the test's own.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    // Creates the windows as the program's start does.
    void start();
    // start(), and no box shown meanwhile.
    void startWithoutBoxes();
    // start(), then the main window shown and exposed.
    void startShown();
    // Shows the main window and waits until it is active.
    void showMain();

    addressbook::TAddressBookPelgarMainForm &main() const;
    addressbook::TAddAddressBookForm &addBookDialog() const;
    addressbook::TAddRecordForm &recordDialog() const;
    addressbook::TListFieldsForm &fieldListDialog() const;
    addressbook::THelpForm &helpWindow() const;
    addressbook::StringGrid &grid() const;
    addressbook::DropDownComboBox &combo() const;
    // The name of CurrentBook, read from the server.
    QString shownBook() const;

    // A left click in the middle of widget.
    static void click(QWidget *widget);
    // Focuses edit, deletes its text and types text, key by key.
    static void retype(QLineEdit *edit, const QString &text);
    // Types a book name over the drop-down's text as a user does: a refresh
    // per key.
    void typeBookName(const QString &name) const;

    std::unique_ptr<addressbook::Program> program;
    QStringList boxes; // one line for every box shown, in order
};

} // namespace windowtest
