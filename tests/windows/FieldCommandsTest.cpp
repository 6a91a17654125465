// The field commands against the scripted server: Add Field and Delete Field
// across a book, the field list dialog and the field dump of one entry, with
// the exact calls, failures at each step and values that are not text.
#include "windows/AddressMainPelgar.h"
#include "windows/ListFields.h"
#include "windows/Program.h"
#include "windows/controls/ClickPanel.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/MessageBoxes.h"

#include "support/ScriptedWindowTest.h"
#include "support/TextLists.h"
#include "support/WindowTestModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

using namespace addressbook;
using automation::Variant;
using scripted::Reply;
using windowtest::entry;
using windowtest::field;
using windowtest::toQt;

// Registers the automation Variant type with Qt's meta-type system, which
// QTest::addColumn<Variant> and QFETCH(Variant, ...) in nonTextValuesFailTheJoin need in order to
// carry a Variant in a data row.
Q_DECLARE_METATYPE(automation::Variant)

namespace {

// "notice|text", "failure|text" or "<title>|text": what kind of box showed what.
QString describe(const QMessageBox &box)
{
    // The window title is the default kind. A box with no icon is reported as "notice" whatever
    // its title. A critical box is reported as "failure" unless its title is "Error", which keeps
    // its title. So a box titled "Information" that has some other icon shows as
    // "Information|...".
    QString kind = box.windowTitle();
    if (box.icon() == QMessageBox::NoIcon)
        kind = QStringLiteral("notice");
    else if (box.icon() == QMessageBox::Critical && kind != QLatin1String("Error"))
        kind = QStringLiteral("failure");
    // Joins kind and text with a bar, for example "failure|Server is busy.", which is the form
    // every expectation on boxes in this test uses.
    return kind + QLatin1Char('|') + box.text();
}

// The exact described box Delete Field shows when an entry lacks the field. The "\r" is part of
// the box text and is compared as is. The "Information" kind means the box has an icon and is not
// a critical one.
const QString InfoBox = QStringLiteral("Information|The field \"Test Field\" has already been deleted \r"
                                       "from this Address Book!");

} // namespace

// Drives the main window's field commands against the scripted server. init gives each test a
// fresh Program. startOnPersonal then sets the server's books, builds the windows and clears the
// call record, so each test's call list starts at its own click.
class FieldCommandsTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    // QTest calls init before every test function and cleanup after it, including once for each
    // row of a data-driven test.
    void init();
    void cleanup();

    // Each *_data slot adds rows that QTest feeds, one run per row, into the test slot of the same
    // name through QFETCH.
    void systemBookRefusesBothCommands_data();
    void systemBookRefusesBothCommands();
    void addFieldCallsInOrderAndFillsTheColumn();
    void addFieldOnAnEmptyBook();
    void addFieldTwiceShowsTheNewerField();
    void addFieldFailureLeavesWhatWasDone_data();
    void addFieldFailureLeavesWhatWasDone();
    void deleteFieldCallsInOrder();
    void deleteFieldStopsAtTheFirstEntryWithoutTheField_data();
    void deleteFieldStopsAtTheFirstEntryWithoutTheField();
    void deleteFieldOnAnEmptyBookShowsNoBox();
    void deleteFieldAfterAddFieldTwiceRemovesOneAtATime();
    void deleteFieldOtherFailureKeepsTheColumns();
    void commandDuringProgressIsDroppedAndCursorRestored();
    void rowsOutOfDateStopEveryCommand_data();
    void rowsOutOfDateStopEveryCommand();
    void fieldCommandsRunWhileRowsAreOutOfDate();
    void listFieldsWhileOpenOnlyRaisesEvenWithRowsOutOfDate();
    void tabInTheCaptionMemoMovesTheFocusOn();

    void listFieldsShowsTheSelectedEntry_data();
    void listFieldsShowsTheSelectedEntry();
    void listFieldsWhileOpenOnlyRaises();
    void listFieldsCloseIsFocusedAndOnlyWayOut();
    void listFieldsLayout();
    void fieldDumpShowsOneNoticePerField_data();
    void fieldDumpShowsOneNoticePerField();
    void nonTextValuesFailTheJoin_data();
    void nonTextValuesFailTheJoin();
    void emptyBookEntryIsRefusedByTheServer();

private:
    // Must run before any window is used: createWindows only happens inside it, after the books
    // are in place.
    void startOnPersonal(std::vector<scripted::Entry> entries);
    // Column 5 of every grid row, with row 0 the header.
    QStringList column5();
    // The lines of the field list dialog, top to bottom, read straight from the list widget.
    QStringList listLines();
    // The names and values of one entry's fields, "Name=Value".
    QStringList fieldsOf(std::size_t entry);
};

// The describe function passed here makes the strings collected in boxes. That is why the
// expectations read like "notice|..." or "failure|...".
void FieldCommandsTest::init()
{
    // The books come with startOnPersonal().
    setUp({}, windowtest::answerOk, describe);
    // Only the Program object is made here. Its windows are built later by startOnPersonal, once
    // the test's books are set.
    program = std::make_unique<Program>();
}

void FieldCommandsTest::cleanup()
{
    // tearDown runs first, so the cursor check below sees the state after the test's fixture is
    // gone.
    tearDown();
    // A command that set a wait cursor must have restored it, including on every failure path the
    // tests script.
    QVERIFY(!QApplication::overrideCursor());
}

// Starts on a system book, then shows "Personal" with the given entries,
// the window on screen and the call record empty.
void FieldCommandsTest::startOnPersonal(std::vector<scripted::Entry> personal)
{
    // Index 0 is the book the tests treat as the System Address Book, with one entry. Index 1 is
    // "Personal", and serverBook(1) and books()[1] read it back.
    server->books() = {
        scripted::Book("Global Address List", 2, {entry("Lovelace", {field("Last Name", "Lovelace")})}),
        scripted::Book("Personal", 1, std::move(personal)),
    };
    // Building the windows reads from the server, so the books above must already be set.
    QVERIFY(program->createWindows());
    // Setting the edit text alone does not load rows. RefreshDisplay then fills the grid from the
    // book now named in the combo.
    combo().setEditText(QStringLiteral("Personal"));
    main().RefreshDisplay();
    main().show();
    // Waiting until the window is exposed lets the mouse clicks and focus checks in the tests
    // reach real widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    // Drops the calls made by startup and the refresh, so each test's expected call list begins at
    // its own command.
    server->clearCalls();
    QVERIFY(boxes.isEmpty());
}

// After Add Field on two entries this gives {"Test Field", "1", "2"}: the header, then one cell
// per entry.
QStringList FieldCommandsTest::column5()
{
    QStringList cells;
    // Walks every row, the header included, so an empty book still yields the header cell plus one
    // blank row.
    for (int r = 0; r < grid().rowCount(); ++r)
        cells << grid().cell(5, r);
    return cells;
}

QStringList FieldCommandsTest::listLines()
{
    QStringList lines;
    for (int i = 0; i < fieldListDialog().FieldsListBox->count(); ++i)
        lines << fieldListDialog().FieldsListBox->item(i)->text();
    return lines;
}

// Reads the server's own Personal book, not the window. A name with a non-text value shows as
// "Name=?", so a test can still see that the field exists.
QStringList FieldCommandsTest::fieldsOf(std::size_t index)
{
    QStringList out;
    for (const scripted::Field &f : serverBook(1).entries.at(index).fields)
        out << QString::fromStdString(f.name + "=" + (f.value.type() == automation::VarType::String ? f.value.string()
                                                                                                    : "?"));
    return out;
}

// Each row names the button by object name and the notice its click must give.
void FieldCommandsTest::systemBookRefusesBothCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("notice");
    QTest::newRow("Add Field") << "AddFieldButton" << "notice|You cannot add a field to the System Address Book!";
    QTest::newRow("Delete Field") << "DeleteFieldButton"
                                  << "notice|You cannot delete a field from the System Address Book!";
}

// The command is clicked while the system book is shown. It must stop after asking for the book's
// kind, without touching the grid or the server.
void FieldCommandsTest::systemBookRefusesBothCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, notice);

    startOnPersonal({entry("Hopper", {field("Test Field", "x")})});
    combo().setEditText(QStringLiteral("Global Address List"));
    main().RefreshDisplay();
    // With six columns, a Delete Field that went on would drop the grid to five, and the check
    // below would fail.
    grid().setColCount(6); // so a Delete Field that went on would show
    server->clearCalls();

    QTest::mouseClick(main().findChild<PushButton *>(button), Qt::LeftButton);
    QCOMPARE(boxes, QStringList{notice});
    // Only Book.ObjType is called: the kind alone decides the refusal.
    QCOMPARE(toQt(server->callTexts()), QStringList{"Book.ObjType"});
    QCOMPARE(grid().colCount(), 6);
    // The system book's entry still has its single field, so nothing was added or deleted there.
    QCOMPARE(server->books()[0].entries[0].fields.size(), std::size_t(1));
}

// Checks the whole conversation of Add Field. The definition goes in first. Each entry then gets a
// field whose value is its position as text. A second pass reads the last field of each entry back
// into column 5.
void FieldCommandsTest::addFieldCallsInOrderAndFillsTheColumn()
{
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper"), field("Nickname", "Amazing")}),
           entry("Turing", {})});
    // Five columns before the command: column 5 is the one Add Field adds.
    QCOMPARE(grid().colCount(), 5);

    click(main().AddFieldButton);

    // The value passed to each Fields.Add is the entry's 1-based position. Item(*3) and Item(*1)
    // use each entry's new field count: Hopper has 3 fields after the add, Turing has 1.
    QCOMPARE(toQt(server->callTexts()),
             (QStringList{"Book.ObjType", "Book.FieldDefinitions", "Definitions.Add(\"Test Field\", 1)",
                          "Book.AddressBookEntries", "Entries.Count",
                          "Entries.Item(1)", "Entry.Fields", "Fields.Add(\"Test Field\", 1, \"1\")",
                          "Entries.Item(2)", "Entry.Fields", "Fields.Add(\"Test Field\", 1, \"2\")",
                          "Entries.Count",
                          // the count goes back unchanged, as the variant it came in
                          "Entries.Item(1)", "Entry.Fields", "Fields.Count", "Fields.Item(*3)", "Field.Value",
                          "Entries.Item(2)", "Entry.Fields", "Fields.Count", "Fields.Item(*1)", "Field.Value"}));
    QVERIFY(boxes.isEmpty());
    // The grid gains one column, headed "Test Field", and each row holds the value read back from
    // the server.
    QCOMPARE(grid().colCount(), 6);
    QCOMPARE(column5(), (QStringList{"Test Field", "1", "2"}));
    // Cells outside column 5 stay as the earlier refresh wrote them.
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Hopper")); // the rest of the row is the refresh's
    QCOMPARE(fieldsOf(0), (QStringList{"Last Name=Hopper", "Nickname=Amazing", "Test Field=1"}));
    QCOMPARE(fieldsOf(1), QStringList{"Test Field=2"});
    // The new field's type matches the type given to the definition, checked below.
    QCOMPARE(serverBook(1).entries[0].fields.back().type, 1);
    QCOMPARE(server->books()[1].definitions.size(), std::size_t(1));
    QCOMPARE(server->books()[1].definitions[0].name, std::string("Test Field"));
    QCOMPARE(server->books()[1].definitions[0].type, 1);
}

// With no entries, the definition is still added and Count is asked twice, once per pass, with no
// Item calls in between.
void FieldCommandsTest::addFieldOnAnEmptyBook()
{
    startOnPersonal({});
    click(main().AddFieldButton);
    QCOMPARE(toQt(server->callTexts()),
             (QStringList{"Book.ObjType", "Book.FieldDefinitions", "Definitions.Add(\"Test Field\", 1)",
                          "Book.AddressBookEntries", "Entries.Count", "Entries.Count"}));
    // The column is still added. The grid keeps two rows, the header and a blank one, so column5
    // gives the header and an empty cell.
    QCOMPARE(grid().colCount(), 6);
    QCOMPARE(grid().rowCount(), 2);
    QCOMPARE(column5(), (QStringList{"Test Field", ""}));
    QVERIFY(boxes.isEmpty());
}

// A second Add Field gives each entry a second "Test Field" and writes the newest value into the
// column.
void FieldCommandsTest::addFieldTwiceShowsTheNewerField()
{
    startOnPersonal({entry("Hopper", {}), entry("Turing", {}), entry("Lamarr", {})});
    click(main().AddFieldButton);
    // Tell the first round's fields apart from the second's.
    for (auto &e : serverBook(1).entries)
        e.fields.back().value = Variant("older");
    // This round's definition is refused by the server, yet the fields are still added.
    click(main().AddFieldButton);

    QVERIFY(boxes.isEmpty()); // the refused second definition is ignored
    QCOMPARE(server->books()[1].definitions.size(), std::size_t(1));
    // The third entry now holds both rounds, older first. The column shows "3", which is read from
    // the last field.
    QCOMPARE(fieldsOf(2), (QStringList{"Test Field=older", "Test Field=3"}));
    QCOMPARE(column5(), (QStringList{"Test Field", "1", "2", "3"}));
}

// Each row scripts one failing call and states what survives. occurrence picks which call fails
// when the same call is made more than once. Rows with 1 and 2 pick the first and second
// Entries.Item(2), made in the adding pass and in the column pass.
void FieldCommandsTest::addFieldFailureLeavesWhatWasDone_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("definitionAdded");
    QTest::addColumn<QList<int>>("fieldsAdded"); // per entry
    QTest::addColumn<QStringList>("column");     // header and rows
    QTest::addColumn<bool>("reported");

    // The two rows for Book.ObjType and Book.FieldDefinitions differ in columns, 5 against 6, so
    // the grid gains its column after the kind check and before the definitions call.
    QTest::newRow("the book's kind: nothing changes")
        << "Book.ObjType" << 0 << 5 << false << QList<int>{0, 0, 0} << QStringList{"", "", "", ""} << true;
    QTest::newRow("the definitions: six columns, nothing added")
        << "Book.FieldDefinitions" << 0 << 6 << false << QList<int>{0, 0, 0} << QStringList{"", "", "", ""}
        << true;
    // This row's failure is the one with no box: the fields are still added to all three entries
    // and the column filled, though the definition list stays empty.
    QTest::newRow("adding the definition is ignored")
        << "Definitions.Add" << 0 << 6 << false << QList<int>{1, 1, 1} << QStringList{"Test Field", "1", "2", "3"}
        << false;
    QTest::newRow("the entries: definition added, no field")
        << "Book.AddressBookEntries" << 0 << 6 << true << QList<int>{0, 0, 0} << QStringList{"", "", "", ""}
        << true;
    QTest::newRow("adding to the second entry: the first has it, no cell written")
        << "Fields[Personal/Turing].Add" << 0 << 6 << true << QList<int>{1, 0, 0} << QStringList{"", "", "", ""}
        << true;
    QTest::newRow("the second entry while adding")
        << "Entries.Item(2)" << 1 << 6 << true << QList<int>{1, 0, 0} << QStringList{"", "", "", ""} << true;
    QTest::newRow("the second entry while writing the column: row 1 written")
        << "Entries.Item(2)" << 2 << 6 << true << QList<int>{1, 1, 1} << QStringList{"Test Field", "1", "", ""}
        << true;
    QTest::newRow("the third value: rows 1 and 2 written")
        << "Field[Personal/Lamarr/Test Field].Value" << 0 << 6 << true << QList<int>{1, 1, 1}
        << QStringList{"Test Field", "1", "2", ""} << true;
}

// Whatever fails, what was done before the failure stays on the server and in the grid, and
// nothing after it is done.
void FieldCommandsTest::addFieldFailureLeavesWhatWasDone()
{
    QFETCH(QString, failing);
    QFETCH(int, occurrence);
    QFETCH(int, columns);
    QFETCH(bool, definitionAdded);
    QFETCH(QList<int>, fieldsAdded);
    QFETCH(QStringList, column);
    QFETCH(bool, reported);

    startOnPersonal({entry("Hopper", {}), entry("Turing", {}), entry("Lamarr", {})});
    // The scripted text "Server is busy. " ends with a blank. The box shows "Server is busy.", and
    // the unpunctuated "Server is busy" in another test also becomes "Server is busy.".
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy. "), occurrence);

    click(main().AddFieldButton);

    QCOMPARE(boxes, reported ? QStringList{"failure|Server is busy."} : QStringList());
    QCOMPARE(grid().colCount(), columns);
    QCOMPARE(server->books()[1].definitions.size(), std::size_t(definitionAdded ? 1 : 0));
    for (int e = 0; e < fieldsAdded.size(); ++e)
        QCOMPARE(int(serverBook(1).entries[std::size_t(e)].fields.size()), fieldsAdded[e]);
    QCOMPARE(column5(), column);
    // The wait cursor and the command runner are both released after the failure, so later
    // commands can run.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!program->commands.running());
}

// Delete Field removes the first field named "Test Field" in each entry, then drops the sixth
// column.
void FieldCommandsTest::deleteFieldCallsInOrder()
{
    startOnPersonal({entry("Hopper",
                           {field("Last Name", "Hopper"), field("Test Field", "1"), field("Test Field", "1b")}),
           entry("Turing", {field("Test Field", "2")})});
    QCOMPARE(grid().colCount(), 6);

    click(main().DeleteFieldButton);

    // Each entry's fields are scanned by name from Item(1) until a match, and only that field gets
    // Field.Delete(). Hopper's "Last Name" is passed over.
    QCOMPARE(toQt(server->callTexts()),
             (QStringList{"Book.ObjType", "Book.AddressBookEntries", "Entries.Count",
                          "Entries.Item(1)", "Entry.Fields", "Fields.Count", "Fields.Item(1)", "Field.Name",
                          "Fields.Item(2)", "Field.Name", "Field.Delete()",
                          "Entries.Item(2)", "Entry.Fields", "Fields.Count", "Fields.Item(1)", "Field.Name",
                          "Field.Delete()"}));
    QVERIFY(boxes.isEmpty());
    // The column goes without a refresh. Hopper still has "Test Field=1b", which a later refresh
    // would show.
    QCOMPARE(grid().colCount(), 5);
    // Only the first of two is removed.
    QCOMPARE(fieldsOf(0), (QStringList{"Last Name=Hopper", "Test Field=1b"}));
    QCOMPARE(fieldsOf(1), QStringList());
}

// Three ways an entry counts as lacking the field: no such name, a name differing only in letter
// case, or a Delete answered with E_ItemGone.
void FieldCommandsTest::deleteFieldStopsAtTheFirstEntryWithoutTheField_data()
{
    QTest::addColumn<QString>("refused"); // a call scripted to fail, or none
    QTest::addColumn<QStringList>("middle");
    QTest::addColumn<QStringList>("middleAfter");

    QTest::newRow("the middle entry lacks the field") << "" << QStringList{"Nickname=x"} << QStringList{"Nickname=x"};
    QTest::newRow("the middle entry's field differs in case only")
        << "" << QStringList{"test field=x", "TEST FIELD=y"} << QStringList{"test field=x", "TEST FIELD=y"};
    // Gone between its Name and its Delete (another program deleted it);
    // other failures of Delete show the server's text (ChangedElsewhereTest).
    QTest::newRow("the middle entry's field is gone at the delete")
        << "Field[Personal/Turing/Test Field].Delete" << QStringList{"Test Field=2"} << QStringList{"Test Field=2"};
}

// The walk stops at the first entry without the field, shows the information box and removes the
// column, leaving later entries untouched.
void FieldCommandsTest::deleteFieldStopsAtTheFirstEntryWithoutTheField()
{
    QFETCH(QString, refused);
    QFETCH(QStringList, middle);
    QFETCH(QStringList, middleAfter);

    // Each "Name=Value" string is split at its first '='. A value that itself contains '=' keeps
    // it, since section('=', 1) takes the rest.
    std::vector<scripted::Field> middleFields;
    for (const QString &f : middle)
        middleFields.push_back(field(f.section('=', 0, 0).toStdString(), Variant(f.section('=', 1).toStdString())));
    startOnPersonal({entry("Hopper", {field("Test Field", "1")}), entry("Turing", std::move(middleFields)),
           entry("Lamarr", {field("Test Field", "3")})});
    QCOMPARE(grid().colCount(), 6); // the refresh shows any letter case
    // An empty refused string scripts no failure, leaving the middle entry's own fields to stop
    // the walk.
    if (!refused.isEmpty())
        server->replyTo(refused.toStdString(),
                        Reply::fail("The field no longer exists; it was deleted", automation::E_ItemGone));

    click(main().DeleteFieldButton);

    // The information box, not the server's text.
    QCOMPARE(boxes, QStringList{InfoBox});
    // The first entry's field was deleted before the stop and stays deleted.
    QCOMPARE(fieldsOf(0), QStringList());
    QCOMPARE(fieldsOf(1), middleAfter);
    QCOMPARE(fieldsOf(2), QStringList{"Test Field=3"});
    // The detailed call texts name the entry, so no call mentioning Lamarr, and no Item(3), shows
    // the walk went no further than Turing.
    const QStringList calls = toQt(server->detailedCallTexts());
    QVERIFY(std::none_of(calls.begin(), calls.end(), [](const QString &c) { return c.contains("Lamarr"); }));
    QVERIFY(!calls.contains("Entries[Personal].Item(3)"));
    // Five columns, although Lamarr still has its field, which the refresh below shows again.
    QCOMPARE(grid().colCount(), 5);
    QVERIFY(!QApplication::overrideCursor());

    // The refresh shows the sixth column again: later entries keep theirs.
    main().RefreshDisplay();
    QCOMPARE(grid().colCount(), 6);
}

// Starting from six columns, an empty book makes only the three calls up to Count, shows no box
// and still drops to five.
void FieldCommandsTest::deleteFieldOnAnEmptyBookShowsNoBox()
{
    startOnPersonal({});
    grid().setColCount(6);
    click(main().DeleteFieldButton);
    QCOMPARE(toQt(server->callTexts()), (QStringList{"Book.ObjType", "Book.AddressBookEntries", "Entries.Count"}));
    QVERIFY(boxes.isEmpty());
    QCOMPARE(grid().colCount(), 5);
}

// Two Add Fields give each entry two "Test Field"s. Each Delete Field then removes one per entry,
// so it takes three runs to reach the information box.
void FieldCommandsTest::deleteFieldAfterAddFieldTwiceRemovesOneAtATime()
{
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper")}), entry("Turing", {})});
    click(main().AddFieldButton);
    click(main().AddFieldButton);

    click(main().DeleteFieldButton);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(grid().colCount(), 5);
    // After the first delete, Hopper keeps one of its two added fields, and a refresh brings the
    // sixth column back.
    QCOMPARE(fieldsOf(0), (QStringList{"Last Name=Hopper", "Test Field=1"}));
    main().RefreshDisplay();
    QCOMPARE(grid().colCount(), 6);

    click(main().DeleteFieldButton);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(fieldsOf(1), QStringList());

    // Run once more: nothing is left, the box comes at the first entry.
    server->clearCalls();
    // Hopper has no "Test Field" left, so the box comes at entry 1 and Entries.Item(2) is never
    // asked.
    click(main().DeleteFieldButton);
    QCOMPARE(boxes, QStringList{InfoBox});
    QVERIFY(!toQt(server->callTexts()).contains("Entries.Item(2)"));
    QCOMPARE(grid().colCount(), 5);
}

// A failure other than a missing field shows the server's text and leaves the column in place,
// unlike the missing-field case.
void FieldCommandsTest::deleteFieldOtherFailureKeepsTheColumns()
{
    startOnPersonal({entry("Hopper", {field("Test Field", "1")}), entry("Turing", {field("Test Field", "2")})});
    server->replyTo("Fields[Personal/Turing].Count", Reply::fail("Server is busy"));

    click(main().DeleteFieldButton);

    QCOMPARE(boxes, QStringList{"failure|Server is busy."});
    QCOMPARE(fieldsOf(0), QStringList());          // deleted before the failure
    QCOMPARE(fieldsOf(1), QStringList{"Test Field=2"});
    QCOMPARE(grid().colCount(), 6);                // not set back
    QVERIFY(!QApplication::overrideCursor());
}

void FieldCommandsTest::commandDuringProgressIsDroppedAndCursorRestored()
{
    // Slow enough that progress must show, without making the test slow:
    // the dialog appears once the walk is estimated to take over 0.5 s.
    std::vector<scripted::Entry> many;
    // 40 entries, with each Add delayed 20 ms by the hook below, take about 800 ms, over the 0.5 s
    // at which progress shows.
    for (int i = 1; i <= 40; ++i)
        many.push_back(entry("E" + std::to_string(i), {}));
    startOnPersonal(std::move(many));

    bool progressSeen = false;
    bool modal = false;
    bool waitCursor = false;
    bool secondCommandRan = true;
    std::size_t callsBefore = 0, callsAfter = 0;
    // Returning no reply lets the scripted server answer as usual. Only calls whose member is
    // "Add" are slowed, which covers both Definitions.Add and each Fields.Add.
    server->onCall([&](const scripted::Call &call, std::size_t) -> std::optional<Reply> {
        if (call.member == "Add")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::nullopt;
    });
    // Fires from the progress dialog's event processing, inside Add Field.
    QTimer poll;
    // Acts once, at the first tick when a visible progress dialog is the active modal widget.
    // Later ticks return at once through progressSeen.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!progress || progressSeen || !progress->isVisible())
            return;
        progressSeen = true;
        modal = progress->windowModality() == Qt::ApplicationModal;
        waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        // The call count is taken before and after the three attempts, so any server call they
        // made would show as a difference.
        callsBefore = server->calls().size();
        // As if a shortcut or a queued click reached another command.
        secondCommandRan = program->commands.run([] {});
        main().DeleteFieldButton->click();
        main().ListFieldsButton->click();
        callsAfter = server->calls().size();
    });
    poll.start(10);

    click(main().AddFieldButton);
    poll.stop();

    QVERIFY(progressSeen);
    QVERIFY(modal);
    QVERIFY(waitCursor);
    QVERIFY(!secondCommandRan);
    // Neither Delete Field nor List Fields reached the server while Add Field ran.
    QCOMPARE(callsAfter, callsBefore); // neither command made a call
    QVERIFY(!fieldListDialog().isVisible());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()));
    QVERIFY(boxes.isEmpty());
    // Add Field itself ran to the end: the header, the first row's "1" and the last row's "40" are
    // all written.
    QCOMPARE(column5().mid(0, 2), (QStringList{"Test Field", "1"}));
    QCOMPARE(column5().last(), QStringLiteral("40"));
    // A command runs again once Add Field is done.
    QVERIFY(program->commands.run([] {}));
}

// Controls are named by object name. "TestPanel" is the panel whose click runs the field dump.
void FieldCommandsTest::rowsOutOfDateStopEveryCommand_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("List Fields") << "ListFieldsButton";
    QTest::newRow("field dump") << "TestPanel";
}

// While the rows are marked out of date, List Fields and the field dump each give one notice and
// make no server call.
void FieldCommandsTest::rowsOutOfDateStopEveryCommand()
{
    QFETCH(QString, control);

    startOnPersonal({entry("Hopper", {field("Test Field", "1")}), entry("Turing", {field("Test Field", "2")})});
    main().markRowsOutOfDate();
    QWidget *target = main().findChild<QWidget *>(control);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 10));

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().startsWith("notice|"));
    QVERIFY(server->calls().empty());
    // Still six columns: the notice is not a refresh.
    QCOMPARE(grid().colCount(), 6);
    QVERIFY(!fieldListDialog().isVisible());

    // A refresh makes the rows match again.
    main().RefreshDisplay();
    boxes.clear();
    server->clearCalls();
    // The same click after a refresh reaches the server, so the refusal came only from the
    // out-of-date mark.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(!server->calls().empty());
}

// Add Field and Delete Field act on the server's entries, so the out-of-date mark neither blocks
// them nor gets cleared by them.
void FieldCommandsTest::fieldCommandsRunWhileRowsAreOutOfDate()
{
    // They walk the entries on the server, not the rows.
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper")}), entry("Turing", {field("Last Name", "Turing")})});
    main().markRowsOutOfDate();
    click(main().AddFieldButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QCOMPARE(fieldsOf(0), (QStringList{"Last Name=Hopper", "Test Field=1"}));
    QCOMPARE(fieldsOf(1), (QStringList{"Last Name=Turing", "Test Field=2"}));

    click(main().DeleteFieldButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QCOMPARE(fieldsOf(0), QStringList{"Last Name=Hopper"});
    QCOMPARE(fieldsOf(1), QStringList{"Last Name=Turing"});

    // The rows still do not match.
    click(main().TestPanel);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().contains("Refresh the display"));
}

// An open dialog is only raised: no notice for out-of-date rows, no server call, same lines.
void FieldCommandsTest::listFieldsWhileOpenOnlyRaisesEvenWithRowsOutOfDate()
{
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper")})});
    click(main().ListFieldsButton);
    QVERIFY(fieldListDialog().isVisible());
    const QStringList shown = listLines();
    main().markRowsOutOfDate();
    // Focus goes back to the main window first, so the second click hits the button and not the
    // dialog.
    main().activateWindow();
    server->clearCalls();
    click(main().ListFieldsButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QVERIFY(server->calls().empty());
    QVERIFY(fieldListDialog().isVisible());
    QCOMPARE(listLines(), shown);
}

// Tab in the caption memo moves the focus and does not insert a tab character. The unchanged text
// proves nothing was typed into it.
void FieldCommandsTest::tabInTheCaptionMemoMovesTheFocusOn()
{
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper")})});
    click(main().ListFieldsButton);
    QVERIFY(QTest::qWaitForWindowActive(&fieldListDialog()));
    QTextEdit &memo = *fieldListDialog().Memo2;
    const QString caption = memo.toPlainText();
    // Clicking the viewport gives the memo focus, though it is left out of the Tab order.
    click(memo.viewport());
    QCOMPARE(QApplication::focusWidget(), &memo);
    QTest::keyClick(&memo, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != &memo);
    QCOMPARE(memo.toPlainText(), caption);
}

// Rows are grid rows, with row 0 the header. Row 1 is Hopper, with no fields. Each line reads
// "Name = Value", so an empty value leaves a trailing blank.
void FieldCommandsTest::listFieldsShowsTheSelectedEntry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("three fields in collection order")
        << 2 << QStringList{"Last Name = Turing", "Nickname = Alan", "Test Field = 2"};
    QTest::newRow("no fields") << 1 << QStringList();
    QTest::newRow("an empty value ends in the blank, duplicate names both listed")
        << 3 << QStringList{"Nickname = ", "Nickname = Hedy", "nickname = H"};
}

// List Fields reads the selected row's entry. For each field it asks Item(i) twice, once for the
// name and once for the value.
void FieldCommandsTest::listFieldsShowsTheSelectedEntry()
{
    QFETCH(int, row);
    QFETCH(QStringList, lines);

    startOnPersonal({entry("Hopper", {}),
           entry("Turing", {field("Last Name", "Turing"), field("Nickname", "Alan"), field("Test Field", "2")}),
           entry("Lamarr", {field("Nickname", ""), field("Nickname", "Hedy"), field("nickname", "H")})});
    grid().setRow(row);

    click(main().ListFieldsButton);

    QVERIFY(fieldListDialog().isVisible());
    QVERIFY(boxes.isEmpty());
    QCOMPARE(listLines(), lines);
    // The count box holds the number of listed fields, for example "3" for Turing.
    QCOMPARE(fieldListDialog().FieldsEdit->text(), QString::number(lines.size()));
    QStringList expected{"Book.AddressBookEntries", QString("Entries.Item(%1)").arg(row), "Entry.Fields",
                         "Fields.Count"};
    for (int i = 1; i <= lines.size(); ++i)
        expected << QString("Fields.Item(%1)").arg(i) << "Field.Name" << QString("Fields.Item(%1)").arg(i)
                 << "Field.Value";
    QCOMPARE(toQt(server->callTexts()), expected);
}

// While the dialog is open, a click on List Fields only raises it, even after another row is
// selected. Closing keeps the old lines until the next open reads the new row.
void FieldCommandsTest::listFieldsWhileOpenOnlyRaises()
{
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper")}), entry("Turing", {field("Last Name", "Turing")})});
    click(main().ListFieldsButton);
    QCOMPARE(listLines(), QStringList{"Last Name = Hopper"});

    grid().setRow(2);
    server->clearCalls();
    click(main().ListFieldsButton);
    QVERIFY(server->calls().empty());
    QCOMPARE(listLines(), QStringList{"Last Name = Hopper"});

    click(fieldListDialog().CloseButton);
    QVERIFY(!fieldListDialog().isVisible());
    QCOMPARE(listLines(), QStringList{"Last Name = Hopper"}); // kept while hidden
    click(main().ListFieldsButton);
    QCOMPARE(listLines(), QStringList{"Last Name = Turing"});
    QCOMPARE(fieldListDialog().FieldsEdit->text(), QStringLiteral("1"));
}

// The loop opens the dialog twice, closing it once with Return and once with Space.
void FieldCommandsTest::listFieldsCloseIsFocusedAndOnlyWayOut()
{
    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper")})});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        click(main().ListFieldsButton);
        QVERIFY(QTest::qWaitForWindowActive(&fieldListDialog()));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(fieldListDialog().CloseButton));
        // Escape leaves the dialog open: only the Close button shuts it.
        QTest::keyClick(&fieldListDialog(), Qt::Key_Escape);
        QVERIFY(fieldListDialog().isVisible());
        QTest::keyClick(fieldListDialog().CloseButton, key);
        QVERIFY(!fieldListDialog().isVisible());
    }
    QVERIFY(boxes.isEmpty());
}

// The dialog has a fixed size, stays on top and has no title-bar buttons. Each control's geometry
// and starting text are checked exactly.
void FieldCommandsTest::listFieldsLayout()
{
    startOnPersonal({});
    TListFieldsForm &form = fieldListDialog();
    QCOMPARE(form.windowTitle(), QStringLiteral("List of fields in Address Book"));
    QCOMPARE(form.size(), QSize(244, 258));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint)));

    struct Expected { QWidget *widget; QRect geometry; };
    const Expected controls[] = {
        {form.FieldsListBox, {13, 12, 217, 149}},
        {form.Memo2, {25, 176, 157, 33}},
        {form.FieldsEdit, {190, 178, 29, 32}},
        {form.CloseButton, {84, 224, 75, 25}},
    };
    for (const Expected &c : controls)
        QCOMPARE(c.widget->geometry(), c.geometry);
    QCOMPARE(form.Memo2->toPlainText(), QStringLiteral("Fields associated with\n this Addres Book Entry:"));
    QVERIFY(!form.Memo2->isReadOnly());
    QCOMPARE(form.Memo2->focusPolicy() & Qt::TabFocus, 0);
    // "00" is the count's text before any listing, and the first open replaces it.
    QCOMPARE(form.FieldsEdit->text(), QStringLiteral("00"));
    QVERIFY(form.FieldsEdit->isReadOnly());
    QCOMPARE(form.FieldsEdit->focusPolicy() & Qt::TabFocus, 0);
    QCOMPARE(form.CloseButton->text(), QStringLiteral("Close"));
    QVERIFY(!form.FieldsListBox->isSortingEnabled());
    QCOMPARE(form.FieldsListBox->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(form.FieldsListBox->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // More lines than fit: the list scrolls, the count is the full number.
    std::vector<scripted::Field> many;
    for (int i = 1; i <= 30; ++i)
        many.push_back(field("F" + std::to_string(i), Variant(std::to_string(i))));
    serverBook(1).entries.push_back(entry("Many", std::move(many)));
    main().RefreshDisplay();
    click(main().ListFieldsButton);
    QCOMPARE(form.FieldsEdit->text(), QStringLiteral("30"));
    QCOMPARE(form.FieldsListBox->visualItemRect(form.FieldsListBox->item(0)).height(), 13);
    QVERIFY(form.FieldsListBox->verticalScrollBar()->isVisible());

    // Tab walks Close and the list only.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Memo2 and FieldsEdit lack Tab focus, so Tab moves only between Close and the list, in both
    // directions.
    QTest::keyClick(form.CloseButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.FieldsListBox));
    QTest::keyClick(form.FieldsListBox, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.CloseButton));

    // For a person to look at.
    QCoreApplication::processEvents();
    // The picture is saved next to the test binary, and the check only requires the save to
    // succeed.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("list-fields.png"));
    QVERIFY(form.grab().save(path));
}

// Each notice puts the value in double quotes, so an empty value reads Nickname = "".
void FieldCommandsTest::fieldDumpShowsOneNoticePerField_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("three fields in collection order")
        << 2 << QStringList{"Last Name = \"Turing\"", "Nickname = \"Alan\"", "Test Field = \"2\""};
    QTest::newRow("no fields, no notice") << 1 << QStringList();
    QTest::newRow("an empty value and duplicate names")
        << 3 << QStringList{"Nickname = \"\"", "Nickname = \"Hedy\""};
}

// The dump shows each field in its own notice box and makes the calls for a field only after the
// previous notice has been answered.
void FieldCommandsTest::fieldDumpShowsOneNoticePerField()
{
    QFETCH(int, row);
    QFETCH(QStringList, notices);

    startOnPersonal({entry("Hopper", {}),
           entry("Turing", {field("Last Name", "Turing"), field("Nickname", "Alan"), field("Test Field", "2")}),
           entry("Lamarr", {field("Nickname", ""), field("Nickname", "Hedy")})});
    grid().setRow(row);

    // Each notice is answered only after the server has seen the previous
    // field's calls and none of the next: the dump waits for each.
    QList<int> callsAtNotice;
    // Replaces the setUp responder so the server's call count can be recorded as each box is
    // answered.
    MessageBoxes::setResponder([&](QMessageBox &box) {
        boxes << describe(box);
        callsAtNotice << int(server->calls().size());
        return MessageBoxes::Answer::Ok;
    });
    // The click point is given explicitly, as the panel's unmarked corner.
    QTest::mouseClick(main().TestPanel, Qt::LeftButton, {}, QPoint(10, 10)); // the unmarked corner

    QStringList expectedBoxes;
    for (const QString &n : notices)
        expectedBoxes << "notice|" + n;
    QCOMPARE(boxes, expectedBoxes);
    QStringList expected{"Book.AddressbookEntries", QString("Entries.Item(%1)").arg(row), "Entry.Fields",
                         "Fields.Count"};
    QList<int> expectedAtNotice;
    for (int i = 1; i <= notices.size(); ++i) {
        expected << QString("Fields.Item(%1)").arg(i) << "Field.Name" << "Field.Value";
        // There are four calls before the first field and three per field after it (Item, Name,
        // Value). So the first notice comes at 7 calls and the second at 10.
        expectedAtNotice << 4 + 3 * i;
    }
    QCOMPARE(toQt(server->callTexts()), expected);
    QCOMPARE(callsAtNotice, expectedAtNotice);
}

// An empty or object value fails with "Invalid variant operation". Any other non-text value, in
// the name or the value, fails with "Invalid variant type conversion".
void FieldCommandsTest::nonTextValuesFailTheJoin_data()
{
    QTest::addColumn<QString>("failing"); // "Value" or "Name" of the second field
    QTest::addColumn<Variant>("value");   // Empty with object=true stands for an object
    QTest::addColumn<bool>("object");
    QTest::addColumn<QString>("failure");

    const QString operation = QStringLiteral("Invalid variant operation");
    const QString conversion = QStringLiteral("Invalid variant type conversion");
    QTest::newRow("empty value") << "Value" << Variant() << false << operation;
    QTest::newRow("object value") << "Value" << Variant() << true << operation;
    QTest::newRow("integer value") << "Value" << Variant(7) << false << conversion;
    QTest::newRow("real value") << "Value" << Variant(1.5) << false << conversion;
    QTest::newRow("currency value") << "Value" << Variant(automation::Currency{12345}) << false << conversion;
    QTest::newRow("date value") << "Value" << Variant(automation::Date{45000.5}) << false << conversion;
    QTest::newRow("truth value") << "Value" << Variant(true) << false << conversion;
    QTest::newRow("null value") << "Value" << Variant::null() << false << conversion;
    QTest::newRow("integer name") << "Name" << Variant(3) << false << conversion;
    QTest::newRow("null name") << "Name" << Variant::null() << false << conversion;
}

// The second field's name or value is scripted to be non-text. Both List Fields and the field dump
// must stop at that field.
void FieldCommandsTest::nonTextValuesFailTheJoin()
{
    QFETCH(QString, failing);
    QFETCH(Variant, value);
    QFETCH(bool, object);
    QFETCH(QString, failure);

    startOnPersonal({entry("Hopper", {field("Last Name", "Hopper"), field("Odd", "x"), field("After", "y")})});
    // The detailed call name picks Hopper's "Odd" field, the second of three.
    const std::string call = "Field[Personal/Hopper/Odd]." + failing.toStdString();
    server->replyTo(call, object ? Reply::object() : Reply::value(value));

    // The list keeps the line before the failing one and no count; the
    // dialog shows all the same.
    click(main().ListFieldsButton);
    QVERIFY(fieldListDialog().isVisible());
    // The failure box shows the conversion text with a full stop added.
    QCOMPARE(boxes, QStringList{"failure|" + failure + "."});
    QCOMPARE(listLines(), QStringList{"Last Name = Hopper"});
    QCOMPARE(fieldListDialog().FieldsEdit->text(), QString());
    // The third field is never asked for, so the listing stopped at the failing one.
    QVERIFY(!toQt(server->detailedCallTexts()).contains("Fields[Personal/Hopper].Item(3)"));

    // The dump stops at the same field, after the notice of the first.
    boxes.clear();
    server->clearCalls();
    QTest::mouseClick(main().TestPanel, Qt::LeftButton, {}, QPoint(10, 10));
    // The dump shows the first field's notice, then the failure, and never reaches Item(3).
    QCOMPARE(boxes, (QStringList{"notice|Last Name = \"Hopper\"", "failure|" + failure + "."}));
    QVERIFY(!toQt(server->callTexts()).contains("Fields.Item(3)"));
}

// Personal is empty, so Entries.Item(1) is refused by the server. Both List Fields and the dump
// show one failure box, and the dialog opens anyway with an empty list and an empty count.
void FieldCommandsTest::emptyBookEntryIsRefusedByTheServer()
{
    startOnPersonal({});
    click(main().ListFieldsButton);
    QVERIFY(fieldListDialog().isVisible());
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().startsWith("failure|"));
    QCOMPARE(fieldListDialog().FieldsListBox->count(), 0);
    QCOMPARE(fieldListDialog().FieldsEdit->text(), QString());
    QCOMPARE(toQt(server->callTexts()), (QStringList{"Book.AddressBookEntries", "Entries.Item(1)"}));

    boxes.clear();
    QTest::mouseClick(main().TestPanel, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().startsWith("failure|"));
}

// Builds the application object and runs every private slot as a test, the data-driven ones once
// per row.
QTEST_MAIN(FieldCommandsTest)
#include "FieldCommandsTest.moc"
