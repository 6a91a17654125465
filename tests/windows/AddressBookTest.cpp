// Address books against the scripted server: the Add Address Book dialog,
// Delete Address Book, and the drop-down's events (only the user's typing
// and picking change the book on display).
#include "windows/AddAddressBook.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/MessageBoxes.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Conversions.h"

#include "support/ScriptedWindowTest.h"
#include "support/TextLists.h"
#include "support/WindowTestModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
    std::string last = "In " + name;
    return scripted::Book(std::move(name), objType, {scripted::Entry(last, {field("Last Name", last)})});
}

} // namespace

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
    void start();
    void showMain();
    void showDialog();
    void type(const QString &bookName);
    TAddressBookPelgarMainForm &main() { return *program->AddressBookPelgarMainForm; }
    TAddAddressBookForm &dialog() { return *program->AddAddressBookForm; }
    QStringList serverBooks();
    QComboBox &combo() { return *main().AddressBookComboBox; }
    QString shownBook() { return QString::fromStdString(automation::toText(program->state.CurrentBook.get("Name"))); }
    QString firstRow() { return main().DisplayStringGrid->cell(0, 1); }

    QStringList answers; // "Yes", "No" or "close box", in order; Yes or OK when run out
};

void AddressBookTest::init()
{
    answers.clear();
    // A box that asks takes the next of answers.
    setUp({book("Global Address List", 2), book("Personal"), book("Suppliers")}, [this](QMessageBox &box) {
        if (box.buttons().size() == 1)
            return MessageBoxes::Answer::Ok;
        const QString answer = answers.isEmpty() ? QStringLiteral("Yes") : answers.takeFirst();
        if (answer == QLatin1String("close box")) {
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

void AddressBookTest::start()
{
    QVERIFY(program->createWindows());
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
}

void AddressBookTest::showMain()
{
    main().show();
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
}

void AddressBookTest::showDialog()
{
    QTest::mouseClick(main().AddAddressBookButton, Qt::LeftButton);
    QVERIFY(dialog().isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&dialog()));
}

// Types a name into the drop-down as a user does: a refresh per key.
void AddressBookTest::type(const QString &bookName)
{
    combo().lineEdit()->selectAll();
    QTest::keyClicks(combo().lineEdit(), bookName);
}

QStringList AddressBookTest::serverBooks()
{
    QStringList names;
    for (const scripted::Book &b : server->books())
        names << QString::fromStdString(b.name);
    return names;
}

// ---- Add Address Book

void AddressBookTest::addCallsInOrderAndCloseShowsTheNewBook()
{
    start();
    showMain();
    type("Personal");
    showDialog();
    // Taken as typed, trailing blank and all.
    QTest::keyClicks(dialog().AddressBookEdit, "Friends ");
    server->clearCalls();
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);

    QCOMPARE(toQt(server->callTexts()),
             (QStringList{"Books.Add(\"Friends \")", "Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)",
                          "Book.Name", "Books.Item(3)", "Book.Name", "Books.Item(4)", "Book.Name"}));
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Personal", "Suppliers", "Friends "}));
    QCOMPARE(combo().currentText(), "Friends ");
    // The display waits for Close.
    QCOMPARE(main().AddressBookLabel->text(), "Personal");
    QCOMPARE(shownBook(), "Personal");
    QCOMPARE(firstRow(), "In Personal");
    QCOMPARE(dialog().CancelButton->text(), "Close");
    QVERIFY(dialog().CancelButton->hasFocus());
    QVERIFY(!dialog().AddButton->isEnabled());

    server->clearCalls();
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QVERIFY(!dialog().isVisible());
    QCOMPARE(toQt(server->callTexts()).mid(0, 11),
             (QStringList{"Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)", "Book.Name", "Books.Item(3)",
                          "Book.Name", "Books.Item(4)", "Book.Name", "Books.Count", "Books.Item(&4)"}));
    QCOMPARE(main().AddressBookLabel->text(), "Friends ");
    QCOMPARE(shownBook(), "Friends ");
    QCOMPARE(firstRow(), QString());
    QCOMPARE(main().NumRecordsEdit->text(), "0");
    QCOMPARE(boxes, QStringList());
}

void AddressBookTest::keyboardAloneAddsAndShowsTheBook()
{
    start();
    showMain();
    showDialog();
    QCOMPARE(QApplication::focusWidget(), dialog().AddressBookEdit);
    QTest::keyClicks(QApplication::focusWidget(), "Friends");
    server->clearCalls();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog().AddButton);
    QCOMPARE(toQt(server->callTexts()), QStringList()); // Enter in the edit adds nothing
    QCOMPARE(dialog().AddressBookEdit->text(), "Friends");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(serverBooks().last(), "Friends");
    QCOMPARE(QApplication::focusWidget(), dialog().CancelButton);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!dialog().isVisible());
    QCOMPARE(main().AddressBookLabel->text(), "Friends");
    QCOMPARE(shownBook(), "Friends");
    QCOMPARE(serverBooks().size(), 4); // one book, however many Enters
    QCOMPARE(boxes, QStringList());
}

void AddressBookTest::stateLastsAcrossShowings()
{
    start();
    showMain();

    // First showing: empty, Add enabled, Cancel only hides.
    showDialog();
    QCOMPARE(dialog().AddressBookEdit->text(), QString());
    QVERIFY(dialog().AddressBookEdit->hasFocus());
    QVERIFY(dialog().AddButton->isEnabled());
    QCOMPARE(dialog().CancelButton->text(), "Cancel");
    QTest::keyClicks(dialog().AddressBookEdit, "Draft");
    server->clearCalls();
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QVERIFY(!dialog().isVisible());
    QCOMPARE(toQt(server->callTexts()), QStringList());
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");

    // The name typed is kept; add it.
    showDialog();
    QCOMPARE(dialog().AddressBookEdit->text(), "Draft");
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);
    QVERIFY(!dialog().AddButton->isEnabled());
    // Pressing Add Address Book again only brings the dialog to the front.
    QTest::mouseClick(main().AddAddressBookButton, Qt::LeftButton);
    QVERIFY(!dialog().AddButton->isEnabled());
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QCOMPARE(main().AddressBookLabel->text(), "Draft");

    // From now on the button reads Close, and leaving by it refreshes from
    // the drop-down and copies its text, whether a book bears it or not.
    type("Pers");
    QCOMPARE(shownBook(), "Draft");
    showDialog();
    QCOMPARE(dialog().AddressBookEdit->text(), "Draft");
    QVERIFY(dialog().AddButton->isEnabled());
    QCOMPARE(dialog().CancelButton->text(), "Close");
    server->clearCalls();
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QCOMPARE(toQt(server->callTexts()).first(), "Books.Count");
    QCOMPARE(main().AddressBookLabel->text(), "Pers");
    QCOMPARE(shownBook(), "Draft");
    QCOMPARE(serverBooks().size(), 4);
    QCOMPARE(boxes, QStringList());
}

void AddressBookTest::duplicateNameIsListedTwiceAndTheFirstIsShown()
{
    start();
    showMain();
    showDialog();
    QTest::keyClicks(dialog().AddressBookEdit, "Personal");
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Personal", "Suppliers", "Personal"}));
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QCOMPARE(main().AddressBookLabel->text(), "Personal");
    QCOMPARE(firstRow(), "In Personal"); // the first Personal, not the new, empty one
    QCOMPARE(main().NumRecordsEdit->text(), "1");
}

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

    start();
    showMain();
    showDialog();
    QTest::keyClicks(dialog().AddressBookEdit, "Friends");
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy"));
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|Server is busy."));
    QCOMPARE(serverBooks(), books);
    QCOMPARE(itemsOf(combo()), items);
    QCOMPARE(combo().currentText(), text);
    QVERIFY(dialog().AddButton->isEnabled());
    QCOMPARE(dialog().CancelButton->text(), "Cancel");

    // Still "Cancel": leaving the dialog refreshes nothing.
    server->clearScript();
    server->clearCalls();
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QVERIFY(!dialog().isVisible());
    QCOMPARE(toQt(server->callTexts()), QStringList());
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
}

void AddressBookTest::closeFailureKeepsTheLabel()
{
    start();
    showMain();
    showDialog();
    QTest::keyClicks(dialog().AddressBookEdit, "Friends");
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);
    server->replyTo("Books.Count", Reply::fail("Server is busy"));
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);

    QVERIFY(!dialog().isVisible());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
    QCOMPARE(combo().currentText(), "Friends");
}

void AddressBookTest::dialogLayoutMatchesTheDesign()
{
    start();
    showMain();
    showDialog();
    QCOMPARE(dialog().size(), QSize(289, 127));
    QCOMPARE(dialog().minimumSize(), dialog().maximumSize());
    QCOMPARE(dialog().windowTitle(), "Add a new Address Book");
    const Qt::WindowFlags flags = dialog().windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint)));
    QCOMPARE(dialog().Label1->text(), "Enter the name of the new Address Book:");
    QCOMPARE(dialog().Label1->geometry(), QRect(23, 16, 243, 16));
    QCOMPARE(dialog().AddressBookEdit->geometry(), QRect(64, 44, 161, 24));
    QCOMPARE(dialog().AddButton->geometry(), QRect(45, 88, 75, 25));
    QCOMPARE(dialog().CancelButton->geometry(), QRect(169, 88, 75, 25));
    QVERIFY(!dialog().AddButton->isDefault() && !dialog().CancelButton->isDefault());

    // Tab walks the edit, Add and Cancel; Escape means nothing.
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"AddressBookEdit", "AddButton", "CancelButton"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(dialog().isVisible());
}

// ---- Delete Address Book

void AddressBookTest::deleteCallsInOrder()
{
    start();
    showMain();
    type("Personal");
    server->clearCalls();
    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);

    QCOMPARE(boxes, QStringList{"Confirm|Delete Personal?"});
    const QStringList calls = toQt(server->detailedCallTexts());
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
    QCOMPARE(serverBooks(), (QStringList{"Global Address List", "Suppliers"}));
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Suppliers"}));
    QCOMPARE(combo().currentText(), "Global Address List");
    QCOMPARE(main().AddressBookLabel->text(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
    QCOMPARE(firstRow(), "In Global Address List");
}

void AddressBookTest::deletingTheFirstBookShowsTheNext()
{
    server->books() = {book("Alpha"), book("Beta"), book("Gamma")};
    start();
    showMain();
    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);
    QCOMPARE(boxes, QStringList{"Confirm|Delete Alpha?"});
    QCOMPARE(serverBooks(), (QStringList{"Beta", "Gamma"}));
    QCOMPARE(itemsOf(combo()), (QStringList{"Beta", "Gamma"}));
    QCOMPARE(combo().currentText(), "Beta");
    QCOMPARE(main().AddressBookLabel->text(), "Beta");
    QCOMPARE(firstRow(), "In Beta");
}

void AddressBookTest::deleteRightAfterAddDeletesTheNewBook()
{
    // The drop-down names the new book while the grid still shows the
    // previous one: Delete checks the one shown and deletes the one named.
    start();
    showMain();
    type("Personal");
    showDialog();
    QTest::keyClicks(dialog().AddressBookEdit, "Friends");
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);
    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);

    QCOMPARE(boxes, QStringList{"Confirm|Delete Friends?"});
    QCOMPARE(serverBooks(), (QStringList{"Global Address List", "Personal", "Suppliers"}));
    QCOMPARE(combo().currentText(), "Global Address List");
    QCOMPARE(shownBook(), "Global Address List");
}

void AddressBookTest::deleteChangesNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("calls");

    const QStringList searchedAll{"Book.ObjType", "Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)",
                                  "Book.Name", "Books.Item(3)", "Book.Name"};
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

    start();
    showMain();
    type("Personal");
    type(typed);
    server->clearCalls();
    answers << answer;
    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);

    QCOMPARE(boxes, QStringList{"Confirm|Delete " + typed + "?"});
    QCOMPARE(toQt(server->callTexts()), calls);
    QCOMPARE(serverBooks(), (QStringList{"Global Address List", "Personal", "Suppliers"}));
    QCOMPARE(itemsOf(combo()), serverBooks());
    QCOMPARE(combo().currentText(), typed);
    QCOMPARE(shownBook(), "Personal");
}

void AddressBookTest::systemBookOnDisplayIsRefusedWithoutAsking()
{
    start();
    showMain();
    server->clearCalls();
    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|You cannot delete the System Address Book!"));
    QVERIFY(!boxes.first().startsWith("Confirm|"));
    QCOMPARE(toQt(server->callTexts()), QStringList{"Book.ObjType"});
    QCOMPARE(serverBooks().size(), 3);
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

    start();
    showMain();
    type("Personal");
    const QString system = QStringLiteral("Global Address List");
    if (how == "added") {
        showDialog();
        QTest::keyClicks(dialog().AddressBookEdit, system);
        QTest::mouseClick(dialog().AddButton, Qt::LeftButton);
    } else {
        // The refresh of the last key fails: the name stands in the
        // drop-down while the grid still shows Personal.
        type(system.chopped(1));
        server->replyTo("Books.Count", Reply::fail("Server is busy"), 1);
        QTest::keyClicks(combo().lineEdit(), system.right(1));
    }
    const QStringList booksBefore = serverBooks();
    const QStringList itemsBefore = itemsOf(combo());
    QCOMPARE(combo().currentText(), system);
    QCOMPARE(shownBook(), "Personal");
    boxes.clear();

    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.first(), "Confirm|Delete " + system + "?");
    QVERIFY(boxes.last().endsWith("|You cannot delete the System Address Book!"));
    QCOMPARE(serverBooks(), booksBefore);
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

    start();
    showMain();
    type("Personal");
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy"), occurrence);
    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);

    QVERIFY(boxes.last().endsWith("|Server is busy."));
    QCOMPARE(serverBooks(), books);
    QCOMPARE(itemsOf(combo()), items);
    QCOMPARE(combo().currentText(), text);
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

    start();
    showMain();
    combo().setFocus();
    combo().lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(shownBook(), shown);

    // Any refresh now would be reported.
    server->replyTo("Books.Count", Reply::fail("Server is busy"));
    server->clearCalls();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(combo().hasFocus(), key != Qt::Key_Tab);

    QCOMPARE(toQt(server->callTexts()), QStringList());
    QCOMPARE(boxes, QStringList());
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

    start();
    showMain();
    if (focused)
        combo().setFocus();
    else
        main().DisplayStringGrid->setFocus();
    QCOMPARE(combo().hasFocus(), focused);

    const QPoint centre = combo().rect().center();
    QWheelEvent down(centre, combo().mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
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
    QVERIFY(program->createWindows());
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|Server is busy."));
    QCOMPARE(itemsOf(combo()), (QStringList{"Global Address List", "Personal", "Suppliers"}));
    QCOMPARE(combo().currentText(), QString());
    QCOMPARE(main().AddressBookLabel->text(), QString());
    QVERIFY(program->state.CurrentBook.isEmpty());
}

QTEST_MAIN(AddressBookTest)
#include "AddressBookTest.moc"
