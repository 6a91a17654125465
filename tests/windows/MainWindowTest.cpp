// The main window against the scripted server: start-up, the display of a
// book, switching books from the drop-down, failures at each step, exit.
#include "windows/AddressMainPelgar.h"
#include "windows/controls/ClickPanel.h"
#include "windows/Help.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include "support/ScriptedWindowTest.h"
#include "support/TextLists.h"
#include "support/WindowTestModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>

using namespace addressbook;
using scripted::Reply;
using windowtest::book;
using windowtest::entry;
using windowtest::field;
using windowtest::person;
using windowtest::toQt;

class MainWindowTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpCallsInOrder();
    void refreshCallsInOrder_data();
    void refreshCallsInOrder();
    void startUpListsBooksAndShowsTheFirst();
    void duplicateNamesShowTheFirstBook();
    void refreshFillsTheGrid_data();
    void refreshFillsTheGrid();
    void typingANameRefreshesAfterEveryKey();
    void pickingFromTheListShowsThatBook();
    void refreshFailureLeavesWhatWasDone_data();
    void refreshFailureLeavesWhatWasDone();
    void refreshButtonRebuildsAndHides();
    void failedRefreshKeepsTheRefreshButton();
    void failedLoginEndsStartUp();
    void missingServerLeavesAnEmptyWindow();
    void emptyAccountReportsAFailureAtStart();
    void exitReleasesEveryReference();
    void layoutMatchesTheDesign();
    void screenshot();
    void progressShowsTheBookNameAsPlainText();

private:
    QStringList row(int r);
    QString bookNameOf(const automation::Variant &book) { return QString::fromStdString(automation::toText(book.get("Name"))); }
};

void MainWindowTest::init()
{
    setUp({
        book("Global Address List", 2, {person("Lovelace", "Ada")}),
        book("Personal", 1, {person("Hopper", "Grace"), person("Turing", "Alan")}),
        book("Empty", 1, {}),
    });
    program = std::make_unique<Program>();
}

void MainWindowTest::cleanup()
{
    tearDown();
}

QStringList MainWindowTest::row(int r)
{
    QStringList cells;
    for (int c = 0; c < grid().colCount(); ++c)
        cells << grid().cell(c, r);
    return cells;
}

void MainWindowTest::startUpCallsInOrder()
{
    // Replaces the three books with one whose only entry has two fields: "last name" in small
    // letters, which still matches the first column because field names are compared without
    // regard to case, and "Fax", which matches no column, so both outcomes of the name comparison
    // appear in the calls.
    server->books() = {book("Solo", 1, {entry("Hopper", {field("last name", "Hopper"), field("Fax", "1")})})};
    start();
    // Start-up logs in, lists the single book's name, reads Books.Item(1) and its Name once more,
    // then runs the refresh. With one entry, Entries.Count is read three times before
    // Entries.Item(1) and once after it; refreshCallsInOrder_data shows two reads for an empty
    // book. Each field's name is fetched afresh, six times per field.
    const QStringList expected = {
        "Session.Login(?)", "Session.RootAccount", "Account.AddressBooks", "Books.Count",
        "Books.Item(1)", "Book.Name",
        "Books.Item(1)", "Book.Name",
        // the display refresh
        "Books.Count", "Books.Item(1)", "Book.Name", "Books.Count", "Books.Item(&1)",
        "Book.AddressBookEntries", "Entries.Count", "Entries.Count", "Entries.Count",
        "Entries.Item(1)", "Entry.Fields", "Fields.Count",
        // field 1 matches column 0 and is read again for its value
        "Fields.Item(1)", "Field.Name", "Fields.Item(1)", "Field.Value",
        "Fields.Item(1)", "Field.Name", "Fields.Item(1)", "Field.Name", "Fields.Item(1)", "Field.Name",
        "Fields.Item(1)", "Field.Name", "Fields.Item(1)", "Field.Name",
        // field 2 matches nothing
        "Fields.Item(2)", "Field.Name", "Fields.Item(2)", "Field.Name", "Fields.Item(2)", "Field.Name",
        "Fields.Item(2)", "Field.Name", "Fields.Item(2)", "Field.Name", "Fields.Item(2)", "Field.Name",
        "Entries.Count",
    };
    // callTexts() gives each server call as text, with its arguments in parentheses; converted to
    // a QStringList, a mismatch prints both lists in full.
    QCOMPARE(toQt(server->callTexts()), expected);
    // boxes collects every message box shown, so an empty list means start-up reported no failure.
    QVERIFY(boxes.isEmpty());
}

void MainWindowTest::refreshCallsInOrder_data()
{
    // "shown" is the combo text before the refresh; "calls" lists what RefreshDisplay alone sends
    // to the server.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("calls");

    // "Empty" is the third book, so the search reads three names before it fetches Books.Item(&3);
    // with no entries it reads Entries.Count twice and stops.
    QTest::newRow("an empty book reads the count twice")
        << "Empty"
        << QStringList{"Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)", "Book.Name", "Books.Item(3)",
                       "Book.Name", "Books.Count", "Books.Item(&3)", "Book.AddressBookEntries", "Entries.Count",
                       "Entries.Count"};
    // The list holds "Global Address List" twice, init's first book and the copy the test appends
    // as book 4, and the calls fetch Item(&1), never Item(4).
    QTest::newRow("the search stops at the first equal name")
        << "Global Address List"
        << QStringList{"Books.Count", "Books.Item(1)", "Book.Name", "Books.Count", "Books.Item(&1)",
                       "Book.AddressBookEntries", "Entries.Count", "Entries.Count", "Entries.Count",
                       "Entries.Item(1)", "Entry.Fields", "Fields.Count"};
    // With four books the search reads all four names, reads Books.Count once more and makes no
    // further call.
    QTest::newRow("a name no book bears ends after the second count")
        << "Nowhere"
        << QStringList{"Books.Count", "Books.Item(1)", "Book.Name", "Books.Item(2)", "Book.Name", "Books.Item(3)",
                       "Book.Name", "Books.Item(4)", "Book.Name", "Books.Count"};
}

void MainWindowTest::refreshCallsInOrder()
{
    QFETCH(QString, shown);
    QFETCH(QStringList, calls);

    // The appended fourth book repeats the first book's name, so the first-match row has a later
    // duplicate to pass over.
    server->books().push_back(book("Global Address List", 1, {person("Second", "Copy")}));
    start();
    // Calls are cleared only after the text is set, so start-up and whatever the text change sets
    // off stay out of the compared list.
    combo().setEditText(shown);
    server->clearCalls();
    main().RefreshDisplay();
    // A book with entries goes on with its rows; the other cases end here.
    const QStringList received = toQt(server->callTexts());
    // For the book with an entry only the first calls.size() calls are compared; the other rows
    // compare the whole list, which also proves nothing follows.
    QCOMPARE(shown == "Global Address List" ? received.mid(0, calls.size()) : received, calls);
}

void MainWindowTest::startUpListsBooksAndShowsTheFirst()
{
    start();
    QComboBox &combo = *main().AddressBookComboBox;
    // The books are listed in server order: "Empty", the third book, is item 2.
    QCOMPARE(combo.count(), 3);
    QCOMPARE(combo.itemText(0), QStringLiteral("Global Address List"));
    QCOMPARE(combo.itemText(2), QStringLiteral("Empty"));
    QCOMPARE(combo.currentText(), QStringLiteral("Global Address List"));
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Global Address List"));
    // The count edit shows the number of entries as text: one entry in the first book.
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("1"));
    QCOMPARE(row(0), (QStringList{"Last Name", "First Name", "Phone", "User ID", "E-Mail"}));
    QCOMPARE(row(1), (QStringList{"Lovelace", "Ada", "555-Lovelace", "Ada.Lovelace", "Ada@Lovelace.example"}));
    // The refresh leaves the found book in state.CurrentBook and its entries collection in
    // state.Entries, whose Count is read here through the automation layer.
    QCOMPARE(bookNameOf(program->state.CurrentBook), QStringLiteral("Global Address List"));
    QCOMPARE(automation::toInt32(program->state.Entries.get("Count")), 1);
    QVERIFY(boxes.isEmpty());
}

void MainWindowTest::duplicateNamesShowTheFirstBook()
{
    // Books 1 and 3 share the name "A". The combo lists all three, and the current text "A"
    // matches book 1 first in the search, so grid row 1 shows book 1's entry, not book 3's.
    server->books() = {book("A", 1, {person("First", "One")}), book("B", 1, {}),
                       book("A", 1, {person("Second", "Two")})};
    start();
    QComboBox &combo = *main().AddressBookComboBox;
    QCOMPARE(combo.count(), 3);
    QCOMPARE(combo.itemText(2), QStringLiteral("A"));
    QCOMPARE(combo.currentText(), QStringLiteral("A"));
    QCOMPARE(grid().cell(0, 1), QStringLiteral("First"));
}

void MainWindowTest::refreshFillsTheGrid_data()
{
    // Each list of rows begins with the header, so rows.size() is the grid's row count and
    // rows.first().size() its column count.
    QTest::addColumn<QList<QStringList>>("rows"); // header row first
    QTest::addColumn<QString>("count");

    const QStringList header5{"Last Name", "First Name", "Phone", "User ID", "E-Mail"};
    const QStringList header6 = header5 + QStringList{"Test Field"};
    // An empty book still leaves one data row, all five cells blank, and the count reads "0".
    QTest::newRow("empty book: one blank row, five columns")
        << QList<QStringList>{header5, QStringList(5)} << "0";
    // The field is named "test field" in small letters, yet the heading reads "Test Field"; the
    // two entries without it get blank sixth cells.
    QTest::newRow("test field in small letters in the second entry adds the sixth column")
        << QList<QStringList>{header6, {"Hopper", "", "", "", "", ""}, {"Turing", "", "", "", "", "x2"},
                              {"Lamarr", "", "", "", "", ""}}
        << "3";
    // The second entry's only field, "Nickname", matches no column: its row stays, all blank, and
    // it still counts, so the count is 2.
    QTest::newRow("an entry without any column's field keeps its blank row")
        << QList<QStringList>{header5, {"Hopper", "", "", "", ""}, QStringList(5)} << "2";
    // "Last Name" and "LAST NAME" both match the first column; the later field's value overwrites
    // the earlier one in the same cell.
    QTest::newRow("of two fields for one column the later wins")
        << QList<QStringList>{header5, {"LATER", "", "", "", ""}} << "1";
    // The Phone column is filled from "Office Phone Number" and the E-Mail column from "E-Mail
    // Address"; the fields named exactly "Phone" and "E-Mail" are not used.
    QTest::newRow("Phone and E-Mail fields are not the columns' fields")
        << QList<QStringList>{header5, {"", "", "555-0", "", "a@b.example"}} << "1";
}

void MainWindowTest::refreshFillsTheGrid()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, count);

    // The entries for each row are chosen by the data tag's prefix; the "empty book" tag matches
    // no branch and leaves entries empty.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    std::vector<scripted::Entry> entries;
    if (name.startsWith("test field"))
        entries = {entry("Hopper", {field("Last Name", "Hopper")}),
                   entry("Turing", {field("Last Name", "Turing"), field("test field", "x2")}),
                   entry("Lamarr", {field("Last Name", "Lamarr")})};
    else if (name.startsWith("an entry without"))
        entries = {entry("Hopper", {field("Last Name", "Hopper")}), entry("Nobody", {field("Nickname", "n")})};
    else if (name.startsWith("of two fields"))
        entries = {entry("x", {field("Last Name", "earlier"), field("LAST NAME", "LATER")})};
    else if (name.startsWith("Phone"))
        entries = {entry("x", {field("Phone", "555-1"), field("Office Phone Number", "555-0"),
                               field("E-Mail", "wrong@b.example"), field("E-Mail Address", "a@b.example")})};
    // Replaces every book with the one built here, so it is the book shown at start().
    server->books() = {book("Book", 1, std::move(entries))};
    start();

    QCOMPARE(grid().colCount(), rows.first().size());
    QCOMPARE(grid().rowCount(), rows.size());
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(row(r), rows[r]);
    QCOMPARE(main().NumRecordsEdit->text(), count);
}

void MainWindowTest::typingANameRefreshesAfterEveryKey()
{
    // A fourth book, "Per", is a prefix of "Personal", so typing reaches a complete book name
    // before it reaches "Personal".
    server->books().push_back(book("Per", 1, {entry("Short", {field("Last Name", "Short")})}));
    // books()[1] is "Personal"; its first entry gains a "Test Field", so showing that book brings
    // the sixth column.
    server->books()[1].entries[0].fields.push_back(field("Test Field", "t"));
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    QLineEdit &edit = *combo().lineEdit();
    const QString global = QStringLiteral("Global Address List");

    // Select all and Backspace empty the edit; every key click after this changes the text and
    // runs a refresh.
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, QStringLiteral("P"));
    QCOMPARE(main().AddressBookLabel->text(), global); // names no book yet
    // The grid still shows the first book's entry.
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Lovelace"));

    QTest::keyClicks(&edit, QStringLiteral("er"));
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Per"));
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Short"));

    // "Pers" names no book: the label and the shown book stay "Per".
    QTest::keyClicks(&edit, QStringLiteral("s"));
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Per"));

    QTest::keyClicks(&edit, QStringLiteral("onal"));
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Personal"));
    // Six columns, because the first entry of Personal carries the test field.
    QCOMPARE(grid().colCount(), 6);
    QCOMPARE(grid().cell(5, 0), QStringLiteral("Test Field"));
    QCOMPARE(row(1), (QStringList{"Hopper", "Grace", "555-Hopper", "Grace.Hopper", "Grace@Hopper.example", "t"}));
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("2"));

    // A trailing blank names no book: the sixth column goes, nothing else.
    QTest::keyClick(&edit, Qt::Key_Space);
    QCOMPARE(grid().colCount(), 5);
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Personal"));
    // The rows are left as they were: row 2 still shows the second entry of Personal.
    QCOMPARE(grid().cell(0, 2), QStringLiteral("Turing"));

    // Letter case counts: "global address list" names no book.
    edit.selectAll();
    // The selected text is replaced by the typed name.
    QTest::keyClicks(&edit, QStringLiteral("global address list"));
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Personal"));
    QCOMPARE(bookNameOf(program->state.CurrentBook), QStringLiteral("Personal"));
    QVERIFY(boxes.isEmpty());
}

void MainWindowTest::pickingFromTheListShowsThatBook()
{
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    QComboBox &combo = *main().AddressBookComboBox;
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_Down); // picks the next item, as a user does
    QCOMPARE(combo.currentText(), QStringLiteral("Personal"));
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Personal"));
    // cell(1, 2) is the first-name column of row 2, the second entry of Personal.
    QCOMPARE(grid().cell(1, 2), QStringLiteral("Alan"));
    QCOMPARE(bookNameOf(program->state.CurrentBook), QStringLiteral("Personal"));
}

void MainWindowTest::refreshFailureLeavesWhatWasDone_data()
{
    // "failing" names the scripted call to refuse. The other columns give the state the failure
    // leaves: label text, CurrentBook's name, whether Entries is empty, rows 1 and 2, and the
    // count text.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("currentBook"); // "" for empty
    QTest::addColumn<bool>("entriesEmpty");
    QTest::addColumn<QStringList>("row1");
    QTest::addColumn<QStringList>("row2");
    QTest::addColumn<QString>("count");

    const QStringList ada{"Lovelace", "Ada", "555-Lovelace", "Ada.Lovelace", "Ada@Lovelace.example"};
    const QStringList grace{"Hopper", "Grace", "555-Hopper", "Grace.Hopper", "Grace@Hopper.example"};
    // Reading Personal's name fails during the search, so nothing moves: the label, CurrentBook
    // and the rows stay on the first book.
    QTest::newRow("search") << "Book[Personal].Name" << "Global Address List" << "Global Address List" << false
                            << ada << QStringList() << "1";
    // The label already reads "Personal" when fetching the book fails; CurrentBook is left empty,
    // while the old rows and count remain.
    QTest::newRow("fetching the book") << "Books.Item(&2)" << "Personal" << "" << false << ada << QStringList()
                                       << "1";
    // CurrentBook is Personal, but its entries fail: Entries is empty, and the grid still shows
    // the old row.
    QTest::newRow("fetching its entries") << "Book[Personal].AddressBookEntries" << "Personal" << "Personal" << true
                                          << ada << QStringList() << "1";
    // Entries is set, but its count fails, and nothing in the grid changes.
    QTest::newRow("counting the entries") << "Entries[Personal].Count" << "Personal" << "Personal" << false << ada
                                          << QStringList() << "1";
    // The failure comes while row 1 is being filled: its first two cells are written, its other
    // cells and all of row 2 are blank, and the count text is still the old "1".
    QTest::newRow("a field's value") << "Field[Personal/Hopper/Office Phone Number].Value" << "Personal"
                                     << "Personal" << false << QStringList{"Hopper", "Grace", "", "", ""}
                                     << QStringList(5) << "1";
    // The first entry's row is complete and the second's blank; the count text has not been
    // updated.
    QTest::newRow("the second entry") << "Entries.Item(2)" << "Personal" << "Personal" << false << grace
                                      << QStringList(5) << "1";
}

void MainWindowTest::refreshFailureLeavesWhatWasDone()
{
    QFETCH(QString, failing);
    QFETCH(QString, label);
    QFETCH(QString, currentBook);
    QFETCH(bool, entriesEmpty);
    QFETCH(QStringList, row1);
    QFETCH(QStringList, row2);
    QFETCH(QString, count);

    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    // The refusal's text ends in a blank, "Server is busy. ", yet the box texts checked below end
    // in "Server is busy." without it.
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy. "));

    QLineEdit &edit = *combo().lineEdit();
    edit.selectAll();
    // Every key runs a refresh, and the search reads Personal's name each time, so the "search"
    // row can fail once per key. The check below therefore accepts any number of boxes, as long as
    // each one carries the failure.
    QTest::keyClicks(&edit, QStringLiteral("Personal"));

    QVERIFY(!boxes.isEmpty());
    QVERIFY(std::all_of(boxes.begin(), boxes.end(), [](const QString &b) { return b.endsWith("|Server is busy."); }));
    QCOMPARE(main().AddressBookLabel->text(), label);
    if (currentBook.isEmpty())
        QVERIFY(program->state.CurrentBook.isEmpty());
    else
        QCOMPARE(bookNameOf(program->state.CurrentBook), currentBook);
    QCOMPARE(program->state.Entries.isEmpty(), entriesEmpty);
    QCOMPARE(row(1), row1);
    if (!row2.isEmpty())
        QCOMPARE(row(2), row2);
    QCOMPARE(main().NumRecordsEdit->text(), count);

    // A later successful refresh repairs everything.
    server->clearScript();
    // The refusal has been removed and the combo still reads "Personal", so this refresh
    // completes.
    main().RefreshButtonClick();
    QCOMPARE(bookNameOf(program->state.CurrentBook), QStringLiteral("Personal"));
    QCOMPARE(row(2), (QStringList{"Turing", "Alan", "555-Turing", "Alan.Turing", "Alan@Turing.example"}));
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("2"));
}

void MainWindowTest::refreshButtonRebuildsAndHides()
{
    // Three entries give four grid rows; selecting row 3 puts the selection on the last one.
    server->books()[0] = book("Global Address List", 2, {person("A", "a"), person("B", "b"), person("C", "c")});
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    grid().setRow(3);
    // The server loses its last entry without the grid being told.
    server->books()[0].entries.pop_back(); // deleted elsewhere
    // The button is shown by hand, as Delete Record shows it in RecordDialogTest.
    main().RefreshButton->show();
    click(main().RefreshButton);
    QVERIFY(main().RefreshButton->isHidden());
    // Header plus the two remaining entries.
    QCOMPARE(grid().rowCount(), 3);
    QCOMPARE(grid().row(), 2); // the selected row fell off: the new last row
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("2"));
}

void MainWindowTest::failedRefreshKeepsTheRefreshButton()
{
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    main().RefreshButton->show();
    // Books.Count, the refresh's first call, answers with a status code instead of a value, so the
    // refresh fails at once.
    server->replyTo("Books.Count", Reply::status(automation::Disp_E_MemberNotFound));
    main().RefreshButton->setFocus();
    QTest::keyClick(main().RefreshButton, Qt::Key_Return); // Enter presses the focused button
    // After the failure the button stays shown, and a single box carries the status's text.
    QVERIFY(main().RefreshButton->isVisible());
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|Member not found."));
}

void MainWindowTest::failedLoginEndsStartUp()
{
    server->replyTo("Session.Login", Reply::fail("Bad password"));
    // createWindows returns false when log-in fails. It shows one error box, terminates the
    // program, and creates neither the add-address-book form nor the help form.
    QVERIFY(!program->createWindows());
    QCOMPARE(boxes, QStringList{"Error|Unable to login!"});
    QVERIFY(program->terminated());
    QVERIFY(!program->AddAddressBookForm);
    QVERIFY(!program->HelpForm);
    QVERIFY(!main().isVisible());
    // No call follows the failed log-in.
    QCOMPARE(toQt(server->callTexts()), QStringList{"Session.Login(?)"});
}

void MainWindowTest::missingServerLeavesAnEmptyWindow()
{
    // The server object itself cannot be created; the creation is refused with the
    // invalid-class-string status.
    server->refuseCreation(automation::Co_E_ClassString);
    start();

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith("|Invalid class string."));
    // The grid keeps its header and one blank row; the combo is empty, the label blank, and the
    // count edit reads "0000", not the "0" that an empty book's refresh writes.
    QCOMPARE(row(0), (QStringList{"Last Name", "First Name", "Phone", "User ID", "E-Mail"}));
    QCOMPARE(grid().rowCount(), 2);
    QCOMPARE(combo().count(), 0);
    QCOMPARE(main().AddressBookLabel->text(), QString());
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("0000"));
    QVERIFY(program->HelpForm); // start-up went on

    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    main().RefreshButton->show();
    // Refreshing with no server object reports that the variant references no object, which is the
    // second box.
    click(main().RefreshButton);
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.last().endsWith("|Variant does not reference an OLE object."));
}

void MainWindowTest::emptyAccountReportsAFailureAtStart()
{
    // An account with no books at all.
    server->books().clear();
    start();
    QCOMPARE(combo().count(), 0);
    QCOMPARE(boxes.size(), 1); // Item(1) of an empty collection fails
    // mid(3) skips the log-in, RootAccount and AddressBooks calls. Nothing is called after the
    // failing Item(1), yet start-up goes on to create the help form.
    QCOMPARE(toQt(server->callTexts()).mid(3),
             (QStringList{"Books.Count", "Books.Item(1)"}));
    QVERIFY(program->HelpForm);
}

void MainWindowTest::exitReleasesEveryReference()
{
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    program->HelpForm->showWindow();
    // The server counts the objects it still has handed out, and some are held before exit.
    QVERIFY(server->liveObjects() > 0);
    click(main().ExitButton);
    QVERIFY(!main().isVisible());
    QVERIFY(!automation::isInitialized());
    QCOMPARE(server->liveObjects(), std::size_t(0));
    // releasesAfterUse() must still equal lateReleasesBefore: exit adds nothing to that count.
    QCOMPARE(automation::releasesAfterUse(), lateReleasesBefore);
}

void MainWindowTest::layoutMatchesTheDesign()
{
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    QCOMPARE(main().size(), QSize(498, 507));
    QCOMPARE(main().minimumSize(), main().maximumSize()); // fixed border
    QVERIFY(!(main().windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(main().windowTitle(), QStringLiteral("Address Book 1 -- Add/Delete Field Example"));
    QVERIFY(!main().windowIcon().pixmap(32, 32).isNull()); // the icon renders with the plugins at hand

    // Each control's expected geometry within its parent, as QWidget::geometry reports it.
    struct Expected { QWidget *widget; QRect geometry; };
    const Expected controls[] = {
        {main().DisplayStringGrid, {12, 40, 473, 273}},   {main().ExitButton, {424, 464, 49, 29}},
        {main().DeleteFieldButton, {375, 380, 86, 25}},   {main().AddressBookComboBox, {40, 446, 145, 21}},
        {main().RefreshButton, {52, 148, 393, 69}},       {main().NumRecordsEdit, {43, 144, 31, 21}},
        {main().TestPanel, {-4, 0, 113, 37}},             {main().ListFieldsButton, {376, 420, 85, 25}},
    };
    for (const Expected &c : controls)
        QCOMPARE(c.widget->geometry(), c.geometry);
    QCOMPARE(grid().colWidth(4), 158);
    QCOMPARE(combo().view()->sizeHintForRow(0), 13);
    QCOMPARE(grid().rowHeight(0), 16);

    // Tab walks the grid, the buttons and the drop-down in design order.
    grid().setFocus();
    QStringList order;
    // Twelve Tab presses record twelve focus stops starting from the grid; a wrap back to an
    // earlier control would show as a repeated name.
    for (int i = 0; i < 12; ++i) {
        QWidget *focus = QApplication::focusWidget();
        // Focus lands on the combo's inner line edit, a child of the combo, so it is recorded
        // under the combo's name.
        if (focus && focus->parentWidget() == main().AddressBookComboBox)
            focus = main().AddressBookComboBox;
        order << (focus ? focus->objectName() : QString());
        // Tab goes to the real focus widget, not the name it was recorded as, so the inner edit
        // passes focus on as a user's key would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"DisplayStringGrid", "AddAddressBookButton", "DeleteAddressBookButton",
                                 "AddressBookComboBox", "AddRecordButton", "EditRecordButton",
                                 "DeleteRecordButton", "AddFieldButton", "DeleteFieldButton", "ListFieldsButton",
                                 "HelpButton", "ExitButton"}));
}

void MainWindowTest::screenshot()
{
    // Personal gains a third entry with a test field, so the picture shows six columns and three
    // rows.
    server->books()[1].entries.push_back(entry("Lamarr", {field("Last Name", "Lamarr"), field("First Name", "Hedy"),
                                                          field("Test Field", "7")}));
    start();
    // The text is set and the refresh is called directly, without typing.
    combo().setEditText(QStringLiteral("Personal"));
    main().RefreshDisplay();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    // Lets pending paint events run before the window is grabbed.
    QCoreApplication::processEvents();
    // The picture is written beside the test executable.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main-window.png"));
    QVERIFY(main().grab().save(path));
    qInfo("screenshot written to %s", qPrintable(path));
}

QTEST_MAIN(MainWindowTest)
void MainWindowTest::progressShowsTheBookNameAsPlainText()
{
    // A book whose name holds markup tags, appended as the fourth book.
    server->books().push_back(book("<b>x</b>", 1, {person("Hopper", "Grace")}));
    start();
    main().show();
    QStringList seen; // the progress label at each call of the walk
    // The hook runs at each server call. If the progress dialog is open it records its label's
    // format and text, then returns nullopt so the scripted reply goes on unchanged.
    server->onCall([this, &seen](const scripted::Call &, std::size_t) -> std::optional<Reply> {
        if (const auto *progress = main().findChild<QProgressDialog *>("RefreshProgress"))
            if (const auto *label = progress->findChild<QLabel *>())
                seen << QStringLiteral("%1|%2").arg(label->textFormat() == Qt::PlainText ? "plain" : "markup",
                                                    label->text());
        return std::nullopt;
    });
    // Typing reaches the full name, whose refresh reads the entries while the progress dialog is
    // shown.
    typeBookName(QStringLiteral("<b>x</b>"));
    // Removes the hook so no later call adds to seen.
    server->clearScript();
    QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("<b>x</b>"));
    QCOMPARE(main().AddressBookLabel->textFormat(), Qt::PlainText);
    // Each call sampled the same label, so after removing duplicates one item remains: plain
    // format, with the tags shown as typed.
    seen.removeDuplicates();
    QCOMPARE(seen, QStringList{"plain|Reading the entries of \"<b>x</b>\"..."});
}

#include "MainWindowTest.moc"
