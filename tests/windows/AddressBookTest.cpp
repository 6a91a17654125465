// Address books against the scripted server: the Add Address Book dialog,
// Delete Address Book, and the drop-down's events (only the user's typing
// and picking change the book on display).
#include "windows/AddAddressBook.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/MessageBoxes.h"

#include "automation/Conversions.h"

#include "support/ScriptedWindowTest.h"
#include "support/TextLists.h"
#include "support/WindowTestModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyleOptionButton>
#include <QTest>
#include <QWheelEvent>

using namespace addressbook;
using scripted::Reply;
using windowtest::field;
using windowtest::itemsOf;
using windowtest::toQt;

namespace {

// A book of one entry whose last name tells the books apart on the grid.
scripted::Book book(std::string name, int objType = 1)
{
    // The single entry's last name, e.g. In Personal for book Personal, is what firstRow reads to
    // tell which book the grid shows. objType defaults to 1, while the book built with 2 is the
    // one Delete refuses as the system book.
    std::string last = "In " + name;
    return scripted::Book(std::move(name), objType, {scripted::Entry(last, {field("Last Name", last)})});
}

} // namespace

// Qt Test runs each private slot as a test, calling init before it and cleanup after it; a slot's
// _data companion supplies its rows, read back with QFETCH.
class AddressBookTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addCallsInOrderAndCloseShowsTheNewBook();
    void keyboardAloneAddsAndShowsTheBook();
    void stateLastsAcrossShowings();
    void duplicateNameIsListedTwiceAndTheFirstIsShown();
    void addFailureLeavesWhatWasDone_data();
    void addFailureLeavesWhatWasDone();
    void closeFailureKeepsTheLabel();
    void dialogLayoutMatchesTheDesign();

    void deleteCallsInOrder();
    void deletingTheFirstBookShowsTheNext();
    void deleteRightAfterAddDeletesTheNewBook();
    void deleteChangesNothing_data();
    void deleteChangesNothing();
    void systemBookOnDisplayIsRefusedWithoutAsking();
    void systemBookNamedInTheDropDownIsRefused_data();
    void systemBookNamedInTheDropDownIsRefused();
    void deleteFailureLeavesWhatWasDone_data();
    void deleteFailureLeavesWhatWasDone();

    void leavingTheTextPicksNoBook_data();
    void leavingTheTextPicksNoBook();
    void wheelPicksOnlyInTheFocusedDropDown_data();
    void wheelPicksOnlyInTheFocusedDropDown();
    void startUpSetsTheTextOnlyAtItsOwnStep();

private:
    void showDialog();
    // Column 1 of the first grid row, which holds the first entry's last name; empty when the
    // shown book has no entries.
    QString firstRow() { return grid().cell(0, 1); }

    QStringList answers; // "Yes", "No" or "close box", in order; Yes or OK when run out
};

void AddressBookTest::init()
{
    // answers is a member that outlives each test, so answers queued by a previous test and not
    // used are dropped here.
    answers.clear();
    // A box that asks takes the next of answers.
    setUp({book("Global Address List", 2), book("Personal"), book("Suppliers")}, [this](QMessageBox &box) {
        if (box.buttons().size() == 1)
            return MessageBoxes::Answer::Ok;
        const QString answer = answers.isEmpty() ? QStringLiteral("Yes") : answers.takeFirst();
        if (answer == QLatin1String("close box")) {
            // The close box case really shows and closes the box, so its answer is whatever
            // MessageBoxes::answerOf reads from a box closed that way.
            box.show();
            box.close();
            return MessageBoxes::answerOf(box);
        }
        return answer == QLatin1String("Yes") ? MessageBoxes::Answer::Yes : MessageBoxes::Answer::No;
    });
    program = std::make_unique<Program>();
}

void AddressBookTest::cleanup()
{
    tearDown();
}

void AddressBookTest::showDialog()
{
    click(main().AddAddressBookButton);
    QVERIFY(addBookDialog().isVisible());
    // Waiting for the dialog to become the active window lets the key clicks that follow reach its
    // focus widget.
    QVERIFY(QTest::qWaitForWindowActive(&addBookDialog()));
}

// ---- Add Address Book

void AddressBookTest::addCallsInOrderAndCloseShowsTheNewBook()
{
    startWithoutBoxes();
    showMain();
    // Typing Personal into the drop-down makes it the shown book before the dialog opens.
    typeBookName("Personal");
    showDialog();
    // Taken as typed, trailing blank and all.
    QTest::keyClicks(addBookDialog().AddressBookEdit, "Friends ");
    // Cleared right before Add, so the comparison below holds only the calls Add makes.
    server->clearCalls();
    click(addBookDialog().AddButton);

    // One Books.Add with the text exactly as typed, then the list rebuilt: Count plus one Item and
    // Name pair per book, 1 + 1 + 4 × 2 = 10 calls.
    QCOMPARE(toQt(server->callTexts()),
             (QStringList{"Books.Add(\"Friends \")", "Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)",
                          "Book.Name", "Books.Item(3)", "Book.Name", "Books.Item(4)", "Book.Name"}));
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Personal", "Suppliers", "Friends "}));
    QCOMPARE(combo().currentText(), "Friends ");
    // The display waits for Close.
    QCOMPARE(main().AddressBookLabel->text(), "Personal");
    QCOMPARE(shownBook(), "Personal");
    QCOMPARE(firstRow(), "In Personal");
    QCOMPARE(addBookDialog().CancelButton->text(), "Close");
    QVERIFY(addBookDialog().CancelButton->hasFocus());
    QVERIFY(!addBookDialog().AddButton->isEnabled());

    server->clearCalls();
    click(addBookDialog().CancelButton);
    QVERIFY(!addBookDialog().isVisible());
    // Close rebuilds the list again (9 calls), then counts and fetches the book to show; only
    // these first 11 calls are compared.
    QCOMPARE(toQt(server->callTexts()).mid(0, 11),
             (QStringList{"Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)", "Book.Name", "Books.Item(3)",
                          "Book.Name", "Books.Item(4)", "Book.Name", "Books.Count", "Books.Item(&4)"}));
    QCOMPARE(main().AddressBookLabel->text(), "Friends ");
    QCOMPARE(shownBook(), "Friends ");
    // The new book has no entries, so the first cell is empty and the record count reads 0.
    QCOMPARE(firstRow(), QString());
    QCOMPARE(main().NumRecordsEdit->text(), "0");
    QCOMPARE(boxes, QStringList());
}

void AddressBookTest::keyboardAloneAddsAndShowsTheBook()
{
    startWithoutBoxes();
    showMain();
    showDialog();
    QCOMPARE(QApplication::focusWidget(), addBookDialog().AddressBookEdit);
    QTest::keyClicks(QApplication::focusWidget(), "Friends");
    server->clearCalls();

    // Enter in the edit only moves focus to Add. Enter on Add adds the book and moves focus to
    // Close, and a third Enter leaves the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), addBookDialog().AddButton);
    QStyleOptionButton focused; // the move shows the focus frame, as Tab's would
    focused.initFrom(addBookDialog().AddButton);
    QVERIFY(focused.state.testFlag(QStyle::State_KeyboardFocusChange));
    QCOMPARE(toQt(server->callTexts()), QStringList()); // Enter in the edit adds nothing
    QCOMPARE(addBookDialog().AddressBookEdit->text(), "Friends");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(serverBookNames().last(), "Friends");
    QCOMPARE(QApplication::focusWidget(), addBookDialog().CancelButton);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!addBookDialog().isVisible());
    QCOMPARE(main().AddressBookLabel->text(), "Friends");
    QCOMPARE(shownBook(), "Friends");
    QCOMPARE(serverBookNames().size(), 4); // one book, however many Enters
    QCOMPARE(boxes, QStringList());
}

void AddressBookTest::stateLastsAcrossShowings()
{
    startWithoutBoxes();
    showMain();

    // First showing: empty, Add enabled, Cancel only hides.
    showDialog();
    QCOMPARE(addBookDialog().AddressBookEdit->text(), QString());
    QVERIFY(addBookDialog().AddressBookEdit->hasFocus());
    QVERIFY(addBookDialog().AddButton->isEnabled());
    QCOMPARE(addBookDialog().CancelButton->text(), "Cancel");
    QTest::keyClicks(addBookDialog().AddressBookEdit, "Draft");
    server->clearCalls();
    click(addBookDialog().CancelButton);
    QVERIFY(!addBookDialog().isVisible());
    QCOMPARE(toQt(server->callTexts()), QStringList());
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");

    // The name typed is kept; add it.
    showDialog();
    QCOMPARE(addBookDialog().AddressBookEdit->text(), "Draft");
    click(addBookDialog().AddButton);
    // A successful Add disables Add, and clicking Add Address Book while the dialog is up leaves
    // it disabled.
    QVERIFY(!addBookDialog().AddButton->isEnabled());
    // Pressing Add Address Book again only brings the dialog to the front.
    click(main().AddAddressBookButton);
    QVERIFY(!addBookDialog().AddButton->isEnabled());
    click(addBookDialog().CancelButton);
    QCOMPARE(main().AddressBookLabel->text(), "Draft");

    // From now on the button reads Close, and leaving by it refreshes from
    // the drop-down and copies its text, whether a book bears it or not.
    typeBookName("Pers");
    QCOMPARE(shownBook(), "Draft");
    showDialog();
    QCOMPARE(addBookDialog().AddressBookEdit->text(), "Draft");
    QVERIFY(addBookDialog().AddButton->isEnabled());
    QCOMPARE(addBookDialog().CancelButton->text(), "Close");
    server->clearCalls();
    click(addBookDialog().CancelButton);
    QCOMPARE(toQt(server->callTexts()).first(), "Books.Count");
    // Close copies the drop-down text into the label even though no book is named Pers, so label
    // and shown book now differ: Pers against Draft.
    QCOMPARE(main().AddressBookLabel->text(), "Pers");
    QCOMPARE(shownBook(), "Draft");
    QCOMPARE(serverBookNames().size(), 4);
    QCOMPARE(boxes, QStringList());
}

void AddressBookTest::duplicateNameIsListedTwiceAndTheFirstIsShown()
{
    startWithoutBoxes();
    showMain();
    showDialog();
    QTest::keyClicks(addBookDialog().AddressBookEdit, "Personal");
    click(addBookDialog().AddButton);
    // Add makes no duplicate check: the server takes a second Personal and the drop-down lists it
    // twice.
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Personal", "Suppliers", "Personal"}));
    click(addBookDialog().CancelButton);
    QCOMPARE(main().AddressBookLabel->text(), "Personal");
    QCOMPARE(firstRow(), "In Personal"); // the first Personal, not the new, empty one
    // 1 is the first Personal's single entry.
    QCOMPARE(main().NumRecordsEdit->text(), "1");
}

// Each row names the server call that fails during Add and what is left: the books on the server,
// the drop-down's items and its text. When Books.Add fails nothing changes. When a later call
// fails the book already exists on the server, and the drop-down holds only the names read before
// the failure, none when the count itself fails.
void AddressBookTest::addFailureLeavesWhatWasDone_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("books"); // on the server afterwards
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");

    const QStringList three{"Global Address List", "Personal", "Suppliers"};
    QTest::newRow("the server refuses the book: nothing changes")
        << "Books.Add" << three << three << "Global Address List";
    QTest::newRow("counting the books: the drop-down is left empty")
        << "Books.Count" << three + QStringList{"Friends"} << QStringList() << "";
    QTest::newRow("the third name: the names read so far")
        << "Book[Suppliers].Name" << three + QStringList{"Friends"}
        << QStringList{"Global Address List", "Personal"} << "";
}

void AddressBookTest::addFailureLeavesWhatWasDone()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, books);
    QFETCH(QStringList, items);
    QFETCH(QString, text);

    startWithoutBoxes();
    showMain();
    showDialog();
    QTest::keyClicks(addBookDialog().AddressBookEdit, "Friends");
    // Scripts a failing reply for the named call, so the Add stops at that point.
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy"));
    click(addBookDialog().AddButton);

    QCOMPARE(boxes.size(), 1);
    // Only the end of the box is checked: the failure message followed by a full stop.
    QVERIFY(boxes.first().endsWith("|Server is busy."));
    QCOMPARE(serverBookNames(), books);
    QCOMPARE(itemsOf(combo()), items);
    QCOMPARE(combo().currentText(), text);
    // A failed Add leaves Add enabled and the button reading Cancel, so the user can try again.
    QVERIFY(addBookDialog().AddButton->isEnabled());
    QCOMPARE(addBookDialog().CancelButton->text(), "Cancel");

    // Still "Cancel": leaving the dialog refreshes nothing.
    server->clearScript();
    server->clearCalls();
    click(addBookDialog().CancelButton);
    QVERIFY(!addBookDialog().isVisible());
    QCOMPARE(toQt(server->callTexts()), QStringList());
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
}

void AddressBookTest::closeFailureKeepsTheLabel()
{
    startWithoutBoxes();
    showMain();
    showDialog();
    QTest::keyClicks(addBookDialog().AddressBookEdit, "Friends");
    click(addBookDialog().AddButton);
    // The Add itself succeeded; only the refresh that Close starts fails.
    server->replyTo("Books.Count", Reply::fail("Server is busy"));
    click(addBookDialog().CancelButton);

    QVERIFY(!addBookDialog().isVisible());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
    // The dialog hides anyway. Label and shown book keep the previous book while the drop-down
    // keeps the new name.
    QCOMPARE(combo().currentText(), "Friends");
}

void AddressBookTest::dialogLayoutMatchesTheDesign()
{
    startWithoutBoxes();
    showMain();
    showDialog();
    QCOMPARE(addBookDialog().size(), QSize(289, 127));
    // Equal minimum and maximum sizes keep the dialog from being resized.
    QCOMPARE(addBookDialog().minimumSize(), addBookDialog().maximumSize());
    QCOMPARE(addBookDialog().windowTitle(), "Add a new Address Book");
    const Qt::WindowFlags flags = addBookDialog().windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    // No title-bar buttons; together with Escape doing nothing below, this means the dialog is
    // left only through its own buttons.
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint)));
    QCOMPARE(addBookDialog().Label1->text(), "Enter the name of the new Address Book:");
    QCOMPARE(addBookDialog().Label1->geometry(), QRect(23, 16, 243, 16));
    QCOMPARE(addBookDialog().AddressBookEdit->geometry(), QRect(64, 44, 161, 24));
    QCOMPARE(addBookDialog().AddButton->geometry(), QRect(45, 88, 75, 25));
    QCOMPARE(addBookDialog().CancelButton->geometry(), QRect(169, 88, 75, 25));
    // With neither button the default, Enter in the edit presses nothing, which
    // keyboardAloneAddsAndShowsTheBook relies on.
    QVERIFY(!addBookDialog().AddButton->isDefault() && !addBookDialog().CancelButton->isDefault());

    // Tab walks the edit, Add and Cancel; Escape means nothing.
    QStringList order;
    // The focus widget's name is recorded before each of three Tabs, starting from the edit that
    // showDialog leaves focused.
    for (int i = 0; i < 3; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"AddressBookEdit", "AddButton", "CancelButton"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(addBookDialog().isVisible());
}

// ---- Delete Address Book

void AddressBookTest::deleteCallsInOrder()
{
    startWithoutBoxes();
    showMain();
    typeBookName("Personal");
    server->clearCalls();
    click(main().DeleteAddressBookButton);

    // No answers are queued, so the confirmation is answered Yes.
    QCOMPARE(boxes, QStringList{"Confirm|Delete Personal?"});
    const QStringList calls = toQt(server->detailedCallTexts());
    // The detailed calls are, in order: the shown book's type; a search by name that stops at
    // Personal; the type checked again; the book fetched and deleted (9 calls in all); the
    // two-book list rebuilt (5); the first book's name read (2); and the start of the refresh (3).
    QCOMPARE(calls.mid(0, 19),
             (QStringList{"Book[Personal].ObjType", "Books.Count",
                          "Books.Item(1)", "Book[Global Address List].Name",
                          "Books.Item(2)", "Book[Personal].Name", "Book[Personal].ObjType",
                          "Books.Item(&2)", "Book[Personal].Delete()",
                          // the list rebuilt
                          "Books.Count", "Books.Item(1)", "Book[Global Address List].Name",
                          "Books.Item(2)", "Book[Suppliers].Name",
                          // the first book's name, then the refresh
                          "Books.Item(1)", "Book[Global Address List].Name",
                          "Books.Count", "Books.Item(1)", "Book[Global Address List].Name"}));
    QCOMPARE(serverBookNames(), (QStringList{"Global Address List", "Suppliers"}));
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Suppliers"}));
    QCOMPARE(combo().currentText(), "Global Address List");
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
    QCOMPARE(firstRow(), "In Global Address List");
}

void AddressBookTest::deletingTheFirstBookShowsTheNext()
{
    // Replaced before start-up, so none of these books has objType 2, and Alpha, the first, is the
    // one shown.
    server->books() = {book("Alpha"), book("Beta"), book("Gamma")};
    startWithoutBoxes();
    showMain();
    // Nothing typed: Delete takes the shown first book, and afterwards the new first book, Beta,
    // is shown.
    click(main().DeleteAddressBookButton);
    QCOMPARE(boxes, QStringList{"Confirm|Delete Alpha?"});
    QCOMPARE(serverBookNames(), (QStringList{"Beta", "Gamma"}));
    QCOMPARE(itemsOf(combo()), (QStringList{"Beta", "Gamma"}));
    QCOMPARE(combo().currentText(), "Beta");
    QCOMPARE(main().AddressBookLabel->text(), "Beta");
    QCOMPARE(firstRow(), "In Beta");
}

void AddressBookTest::deleteRightAfterAddDeletesTheNewBook()
{
    // The drop-down names the new book while the grid still shows the
    // previous one: Delete checks the one shown and deletes the one named.
    startWithoutBoxes();
    showMain();
    typeBookName("Personal");
    showDialog();
    QTest::keyClicks(addBookDialog().AddressBookEdit, "Friends");
    click(addBookDialog().AddButton);
    // Without Close in between, the drop-down names Friends while the grid shows Personal, an
    // ordinary book, so the check passes and Friends is deleted.
    click(main().DeleteAddressBookButton);

    QCOMPARE(boxes, QStringList{"Confirm|Delete Friends?"});
    QCOMPARE(serverBookNames(), (QStringList{"Global Address List", "Personal", "Suppliers"}));
    QCOMPARE(combo().currentText(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
}

void AddressBookTest::deleteChangesNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("calls");

    // The shown book's type, then every name in the three-book list read without a match. Names
    // match only exactly, case included, so nothing is deleted.
    const QStringList searchedAll{"Book.ObjType", "Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)",
                                  "Book.Name", "Books.Item(3)", "Book.Name"};
    // The type check comes before the confirmation and the search after it, so answering No or
    // closing the box leaves a single call.
    QTest::newRow("answered No") << "Personal" << "No" << QStringList{"Book.ObjType"};
    QTest::newRow("the confirmation closed by its close box")
        << "Personal" << "close box" << QStringList{"Book.ObjType"};
    QTest::newRow("a name typed in part") << "Pers" << "Yes" << searchedAll;
    QTest::newRow("a name in other letter case") << "PERSONAL" << "Yes" << searchedAll;
}

void AddressBookTest::deleteChangesNothing()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QStringList, calls);

    startWithoutBoxes();
    showMain();
    typeBookName("Personal");
    // Personal is shown first; typing over it with a partial or differently cased name changes
    // only the drop-down text.
    typeBookName(typed);
    server->clearCalls();
    answers << answer;
    click(main().DeleteAddressBookButton);

    // The confirmation quotes the drop-down text exactly as typed.
    QCOMPARE(boxes, QStringList{"Confirm|Delete " + typed + "?"});
    QCOMPARE(toQt(server->callTexts()), calls);
    QCOMPARE(serverBookNames(), (QStringList{"Global Address List", "Personal", "Suppliers"}));
    QCOMPARE(itemsOf(combo()), serverBookNames());
    QCOMPARE(combo().currentText(), typed);
    QCOMPARE(shownBook(), "Personal");
}

void AddressBookTest::systemBookOnDisplayIsRefusedWithoutAsking()
{
    startWithoutBoxes();
    showMain();
    server->clearCalls();
    // At start-up the shown book is the first one, of objType 2, so Delete refuses after one type
    // check and asks nothing.
    click(main().DeleteAddressBookButton);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|You cannot delete the System Address Book!"));
    QVERIFY(!boxes.first().startsWith("Confirm|"));
    QCOMPARE(toQt(server->callTexts()), QStringList{"Book.ObjType"});
    QCOMPARE(serverBookNames().size(), 3);
}

void AddressBookTest::systemBookNamedInTheDropDownIsRefused_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("a book added under the system book's name, before Close") << "added";
    QTest::newRow("the system book typed while the server was busy") << "typed";
}

void AddressBookTest::systemBookNamedInTheDropDownIsRefused()
{
    QFETCH(QString, how);

    startWithoutBoxes();
    showMain();
    typeBookName("Personal");
    const QString system = QStringLiteral("Global Address List");
    if (how == "added") {
        showDialog();
        QTest::keyClicks(addBookDialog().AddressBookEdit, system);
        click(addBookDialog().AddButton);
    } else {
        // The refresh of the last key fails: the name stands in the
        // drop-down while the grid still shows Personal.
        typeBookName(system.chopped(1));
        // Only the next Books.Count fails, so the refresh for the last character typed reports the
        // failure and Personal stays shown.
        server->replyTo("Books.Count", Reply::fail("Server is busy"), 1);
        QTest::keyClicks(combo().lineEdit(), system.right(1));
    }
    const QStringList booksBefore = serverBookNames();
    const QStringList itemsBefore = itemsOf(combo());
    QCOMPARE(combo().currentText(), system);
    QCOMPARE(shownBook(), "Personal");
    // Boxes from the setup, such as the busy failure, are dropped so only Delete's boxes are
    // counted.
    boxes.clear();

    click(main().DeleteAddressBookButton);

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.first(), "Confirm|Delete " + system + "?");
    QVERIFY(boxes.last().endsWith("|You cannot delete the System Address Book!"));
    QCOMPARE(serverBookNames(), booksBefore);
    // The system book is still first on the server with its type unchanged.
    QCOMPARE(server->books().front().objType, 2);
    QCOMPARE(itemsOf(combo()), itemsBefore);
    QCOMPARE(combo().currentText(), system);
    QCOMPARE(shownBook(), "Personal");
    QCOMPARE(main().AddressBookLabel->text(), "Personal");
}

void AddressBookTest::deleteFailureLeavesWhatWasDone_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QStringList>("books");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("currentBook"); // "" empty, "deleted" for the deleted book

    const QStringList three{"Global Address List", "Personal", "Suppliers"};
    const QStringList two{"Global Address List", "Suppliers"};
    // occurrence picks which call of that name fails, counted from 1 within the delete.
    // Book[Global Address List].Name uses 3 because it is read once in the search and once in the
    // rebuild before the read that sets the text. A failure before the deletion leaves all three
    // books. One after it leaves two, with the drop-down holding the names read so far and no
    // text, and CurrentBook still holding the deleted book.
    QTest::newRow("reading the type of the book on display") << "Book.ObjType" << 1 << three << three << "Personal"
                                                             << "Personal";
    QTest::newRow("the search") << "Book[Personal].Name" << 1 << three << three << "Personal" << "Personal";
    QTest::newRow("fetching the book leaves no current book")
        << "Books.Item(&2)" << 0 << three << three << "Personal" << "";
    QTest::newRow("the server refuses the deletion")
        << "Book[Personal].Delete" << 0 << three << three << "Personal" << "Personal";
    QTest::newRow("rebuilding the list") << "Book[Suppliers].Name" << 1 << two
                                         << QStringList{"Global Address List"} << "" << "deleted";
    QTest::newRow("the first book's name") << "Book[Global Address List].Name" << 3 << two << two << ""
                                           << "deleted";
}

void AddressBookTest::deleteFailureLeavesWhatWasDone()
{
    QFETCH(QString, failing);
    QFETCH(int, occurrence);
    QFETCH(QStringList, books);
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QFETCH(QString, currentBook);

    startWithoutBoxes();
    showMain();
    typeBookName("Personal");
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy"), occurrence);
    click(main().DeleteAddressBookButton);

    // last, because for failures after the confirmation the Confirm box comes first.
    QVERIFY(boxes.last().endsWith("|Server is busy."));
    QCOMPARE(serverBookNames(), books);
    QCOMPARE(itemsOf(combo()), items);
    QCOMPARE(combo().currentText(), text);
    // CurrentBook is empty after a failed fetch, still an object after a completed deletion, and
    // otherwise the book on display.
    if (currentBook.isEmpty())
        QVERIFY(program->state.CurrentBook.isEmpty());
    else if (currentBook == "deleted")
        QVERIFY(program->state.CurrentBook.isObject());
    else
        QCOMPARE(shownBook(), currentBook);
    // The grid follows only a completed deletion.
    QCOMPARE(main().AddressBookLabel->text(), "Personal");
    QCOMPARE(firstRow(), "In Personal");
}

// ---- The drop-down: only the user's typing and picking are changes

void AddressBookTest::leavingTheTextPicksNoBook_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("key");

    // With the exact name, typing alone already shows Personal; the lower-case name matches no
    // book, so Global Address List stays shown. Neither Tab nor Enter may then pick anything.
    QTest::newRow("Tab after a book's exact name, already shown") << "Personal" << "Personal" << int(Qt::Key_Tab);
    QTest::newRow("Tab after a book's name in other letter case")
        << "personal" << "Global Address List" << int(Qt::Key_Tab);
    QTest::newRow("Enter after a book's exact name") << "Personal" << "Personal" << int(Qt::Key_Return);
}

void AddressBookTest::leavingTheTextPicksNoBook()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, key);

    startWithoutBoxes();
    showMain();
    combo().setFocus();
    // Selecting all first makes the typed text replace the current name instead of being appended
    // to it.
    combo().lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(shownBook(), shown);

    // Any refresh now would be reported.
    server->replyTo("Books.Count", Reply::fail("Server is busy"));
    server->clearCalls();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Tab moves focus on; Enter leaves it in the drop-down.
    QCOMPARE(combo().hasFocus(), key != Qt::Key_Tab);

    QCOMPARE(toQt(server->callTexts()), QStringList());
    QCOMPARE(boxes, QStringList());
    // The text is not completed or corrected to a book's name on leaving, so personal stays lower
    // case.
    QCOMPARE(combo().currentText(), typed);
    QCOMPARE(main().AddressBookLabel->text(), shown);
}

void AddressBookTest::wheelPicksOnlyInTheFocusedDropDown_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("shown");

    QTest::newRow("unfocused: the wheel goes by") << false << "Global Address List";
    QTest::newRow("focused: the wheel picks the next book") << true << "Personal";
}

void AddressBookTest::wheelPicksOnlyInTheFocusedDropDown()
{
    QFETCH(bool, focused);
    QFETCH(QString, shown);

    startWithoutBoxes();
    showMain();
    if (focused)
        combo().setFocus();
    else
        grid().setFocus();
    QCOMPARE(combo().hasFocus(), focused);

    const QPoint centre = combo().rect().center();
    // A delta of -120 is one notch of the wheel turned down, which in the focused drop-down moves
    // from the first item to the second.
    QWheelEvent down(centre, combo().mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Sent straight to the drop-down, so it arrives whether or not the drop-down has focus.
    QApplication::sendEvent(&combo(), &down);

    QCOMPARE(combo().currentText(), shown);
    QCOMPARE(main().AddressBookLabel->text(), shown);
    QCOMPARE(shownBook(), shown);
    QCOMPARE(firstRow(), "In " + shown);
}

void AddressBookTest::startUpSetsTheTextOnlyAtItsOwnStep()
{
    // The start-up's own Item(1), after the list is filled, fails: the text
    // is set at that step or not at all.
    server->replyTo("Books.Item(1)", Reply::fail("Server is busy"), 2);
    // Start-up reports the failure in a box yet still returns true; the drop-down is filled, but
    // text, label and CurrentBook stay empty.
    QVERIFY(program->createWindows());
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|Server is busy."));
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Personal", "Suppliers"}));
    QCOMPARE(combo().currentText(), QString());
    QCOMPARE(main().AddressBookLabel->text(), QString());
    QVERIFY(program->state.CurrentBook.isEmpty());
}

// QTEST_MAIN creates the QApplication and runs the test slots; the moc include supplies the
// meta-object for a Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(AddressBookTest)
#include "AddressBookTest.moc"
