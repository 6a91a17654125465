// Commands on a book another program changed since the grid was filled, on
// the scripted server: the test changes the server's model between the
// refresh and the command, as another program would. A command that picks an
// entry by row acts only on the entry the row showed; otherwise it changes
// nothing, says so and refreshes the display. With nothing changed elsewhere
// the calls are exactly those of before.
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/ListFields.h"
#include "windows/Program.h"
#include "windows/controls/ClickPanel.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/ApplicationTitle.h"

#include "automation/Conversions.h"
#include "automation/HResult.h"

#include "support/ScriptedWindowTest.h"
#include "support/TextLists.h"
#include "support/WindowTestModel.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <functional>

using namespace addressbook;
using namespace windowtest;
using scripted::Reply;

namespace {

// The exact text shown after the application title when the selected row no longer shows the entry
// it showed at the last refresh; boxes are compared whole, so any change to the program's wording
// must be made here too.
const QString ChangedNotice = QStringLiteral(
    "The address book was changed by another program since the display was last refreshed, so the selected row no "
    "longer showed its record. Nothing was changed; the display has been refreshed.");

// What another program does to the book between the refresh and the command.
using Change = std::function<void(std::vector<scripted::Entry> &)>;

// A Change that leaves the book as it is, for data rows where the command must make exactly the
// calls it made before and show no box.
void nothing(std::vector<scripted::Entry> &) {}

// Removes every entry with that display name, as another program deleting it would; a name that is
// not there leaves the vector unchanged.
void eraseNamed(std::vector<scripted::Entry> &entries, const std::string &name)
{
    std::erase_if(entries, [&](const scripted::Entry &e) { return e.displayName == name; });
}

// "name=value" for each field of an entry, in collection order.
QStringList fieldsOf(const scripted::Entry &entry)
{
    QStringList out;
    for (const scripted::Field &f : entry.fields)
        out << QString::fromStdString(f.name + "=" + automation::toText(f.value));
    return out;
}

// Builds a box the way the recorded boxes hold it: the application title, a bar, then the text, as
// the command's failure and change reports appear.
QString notice(const QString &text)
{
    return applicationTitle() + QLatin1Char('|') + text;
}

// The server's display names in book order, so that a book's contents compare directly with a data
// row's expected list.
QStringList names(const std::vector<scripted::Entry> &entries)
{
    QStringList out;
    for (const scripted::Entry &e : entries)
        out << QString::fromStdString(e.displayName);
    return out;
}

} // namespace

// Lets QTest keep a std::function in a data column; without it addColumn<Change> and
// QFETCH(Change, ...) would not compile.
Q_DECLARE_METATYPE(Change)

class ChangedElsewhereTest : public ScriptedWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deleteRecordDeletesOnlyTheRowsEntry_data();
    void deleteRecordDeletesOnlyTheRowsEntry();
    void editRecordLoadsOnlyTheRowsEntry_data();
    void editRecordLoadsOnlyTheRowsEntry();
    void listingAndDumpShowOnlyTheRowsEntry();
    void addFieldRefreshesRowsThatMovedElsewhere();
    void bookListFollowsBooksMadeAndDeletedElsewhere();
    void deleteFieldTellsAFieldGoneFromOtherFailures_data();
    void deleteFieldTellsAFieldGoneFromOtherFailures();

private:
    // The book "Team" (Alpha to Echo) on display, row `row` selected, then
    // `change` made to it elsewhere; the calls recorded so far cleared.
    void showTeamAndChange(int row, const Change &change);
};

void ChangedElsewhereTest::init()
{
    // Team is the second book, so serverBook(1) is Team in every test here; its five entries are
    // in alphabetical order, which the grid keeps, so grid row r shows entries[r - 1].
    setUp({
        scripted::Book("Colleagues", 2, {person("Lovelace", "Ada")}),
        scripted::Book("Team", 1,
                       {person("Alpha", "Al"), person("Bravo", "Bo"), person("Charlie", "Cy"),
                        person("Delta", "Di"), person("Echo", "Ed")}),
    });
    program = std::make_unique<Program>();
}

void ChangedElsewhereTest::cleanup()
{
    tearDown();
}

// The order matters: the grid is filled and the row picked first, then the book is changed, so the
// display is stale in exactly the way the data row describes.
void ChangedElsewhereTest::showTeamAndChange(int row, const Change &change)
{
    startShown();
    typeBookName(QStringLiteral("Team"));
    // Grid row 0 is the header, so row 2 shows entries[1], Bravo; this check fixes what the row
    // showed before the book is changed.
    QCOMPARE(grid().cell(0, row), QString::fromStdString(serverBook(1).entries[std::size_t(row - 1)].displayName));
    grid().setRow(row);
    change(serverBook(1).entries);
    // Cleared after the change, so the call log holds only what the command under test asks of the
    // server.
    server->clearCalls();
}

// Each row gives the row selected, the change made elsewhere, the names left in Team after Delete
// Record, and whether the change notice must appear.
void ChangedElsewhereTest::deleteRecordDeletesOnlyTheRowsEntry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("noticed");

    const QStringList all{"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
    // With no change, row 2 still shows Bravo, so Bravo is deleted with no box.
    QTest::newRow("nothing changed") << 2 << Change(nothing) << QStringList{"Alpha", "Charlie", "Delta", "Echo"}
                                     << false;
    // Alpha goes, Bravo moves up to row 1 and row 2 now reaches Charlie; the command must notice
    // and delete nothing, so four names remain.
    QTest::newRow("an entry above deleted")
        << 2 << Change([](auto &entries) { eraseNamed(entries, "Alpha"); })
        << QStringList{"Bravo", "Charlie", "Delta", "Echo"} << true;
    // Bravo is missing from the list because the other program deleted it; row 2 now reaches
    // Charlie, which the command must not delete.
    QTest::newRow("the row's entry deleted")
        << 2 << Change([](auto &entries) { eraseNamed(entries, "Bravo"); })
        << QStringList{"Alpha", "Charlie", "Delta", "Echo"} << true;
    // An added entry above shifts Bravo down to row 3, so the row mismatches even though nothing
    // was deleted.
    QTest::newRow("an entry added above")
        << 2 << Change([](auto &entries) { entries.insert(entries.begin(), person("Aaron", "Ab")); })
        << QStringList{"Aaron", "Alpha", "Bravo", "Charlie", "Delta", "Echo"} << true;
    // Row 5 showed Echo; with Alpha gone only four entries remain, so row 5 points past the book's
    // end and must get the notice too.
    QTest::newRow("the last row past the book's end")
        << 5 << Change([](auto &entries) { eraseNamed(entries, "Alpha"); })
        << QStringList{"Bravo", "Charlie", "Delta", "Echo"} << true;
    // A deletion below the row leaves row 2 still showing Bravo, so the delete goes ahead
    // unnoticed and both Bravo and Echo are gone.
    QTest::newRow("an entry below deleted")
        << 2 << Change([](auto &entries) { eraseNamed(entries, "Echo"); })
        << QStringList{"Alpha", "Charlie", "Delta"} << false;
}

// Without a notice, the call sequence must be exactly the old one. With a notice, no delete call
// is made and the grid is refilled. A second click must then delete only what the refreshed row
// shows.
void ChangedElsewhereTest::deleteRecordDeletesOnlyTheRowsEntry()
{
    QFETCH(int, row);
    QFETCH(Change, change);
    QFETCH(QStringList, left);
    QFETCH(bool, noticed);
    showTeamAndChange(row, change);
    const QString picked = grid().cell(0, row);

    click(main().DeleteRecordButton);

    QCOMPARE(names(serverBook(1).entries), left);
    const QStringList calls = toQt(server->callTexts());
    if (!noticed) {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        // The item index is the grid row itself: with row 2 the call is Entries.Item(2), which
        // reaches Bravo in the book's own counting.
        QCOMPARE(calls, (QStringList{"Book.ObjType", "Book.AddressBookEntries",
                                     QStringLiteral("Entries.Item(%1)").arg(row), "Entry.Delete()"}));
        QVERIFY(main().RefreshButton->isVisible());
        return;
    }
    QCOMPARE(boxes, QStringList{notice(ChangedNotice)});
    QVERIFY(!calls.contains(QStringLiteral("Entry.Delete()")));
    // The grid shows the book as it is now.
    QCOMPARE(main().NumRecordsEdit->text(), QString::number(left.size()));
    for (int r = 1; r <= int(left.size()); ++r)
        QCOMPARE(grid().cell(0, r), left[r - 1]);
    // After the refill the display matches the store, so the refresh button is expected hidden;
    // after an unnoticed delete it is expected still shown.
    QVERIFY(main().RefreshButton->isHidden());
    // The entry picked stays picked where it still is.
    if (left.contains(picked))
        QCOMPARE(grid().cell(0, grid().row()), picked);

    // A second try acts on the entry the row now shows.
    boxes.clear();
    // For example, after Alpha was deleted above, the selection follows Bravo to row 1, so this
    // click deletes Bravo and leaves three entries.
    const QString shown = grid().cell(0, grid().row());
    click(main().DeleteRecordButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QVERIFY(!names(serverBook(1).entries).contains(shown));
    QCOMPARE(serverBook(1).entries.size(), std::size_t(left.size() - 1));
}

// Only row 2 (Bravo) is used here; the rows differ in whether the book changed above or at the
// row.
void ChangedElsewhereTest::editRecordLoadsOnlyTheRowsEntry_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("noticed");
    QTest::newRow("nothing changed") << Change(nothing) << false;
    QTest::newRow("an entry above deleted") << Change([](auto &entries) { eraseNamed(entries, "Alpha"); }) << true;
    QTest::newRow("the row's entry deleted") << Change([](auto &entries) { eraseNamed(entries, "Bravo"); }) << true;
}

void ChangedElsewhereTest::editRecordLoadsOnlyTheRowsEntry()
{
    QFETCH(Change, change);
    QFETCH(bool, noticed);
    showTeamAndChange(2, change);
    // A copy, so every entry's fields after the click can be compared with those before it.
    std::vector<scripted::Entry> before = serverBook(1).entries;

    click(main().EditRecordButton);

    if (!noticed) {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QVERIFY(recordDialog().isVisible());
        QCOMPARE(recordDialog().LastNameEdit->text(), QStringLiteral("Bravo"));
        retype(recordDialog().FirstNameEdit, QStringLiteral("Bob"));
        click(recordDialog().AddButton);
        // entries[1] is still Bravo, since nothing changed; the check expects the first name as
        // the entry's second field, in collection order.
        QCOMPARE(fieldsOf(serverBook(1).entries[1])[1], QStringLiteral("First Name=Bob"));
        return;
    }
    QCOMPARE(boxes, QStringList{notice(ChangedNotice)});
    QVERIFY(!recordDialog().isVisible());
    // The program's shared record fields stay empty: nothing of the entry was loaded for a later
    // Add to write back.
    QVERIFY(program->state.RecordFields.isEmpty());
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("4"));
    // Nothing was written to any entry.
    QCOMPARE(serverBook(1).entries.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        QCOMPARE(fieldsOf(serverBook(1).entries[i]), fieldsOf(before[i]));

    // Edit Record again opens the entry the refreshed row shows.
    boxes.clear();
    click(main().EditRecordButton);
    QVERIFY(recordDialog().isVisible());
    QCOMPARE(recordDialog().LastNameEdit->text(), grid().cell(0, grid().row()));
}

// List Fields and the test panel both pick an entry by row. Deleting Alpha moves Bravo from row 2
// to row 1, and the refresh after the notice follows Bravo there.
void ChangedElsewhereTest::listingAndDumpShowOnlyTheRowsEntry()
{
    showTeamAndChange(2, [](auto &entries) { eraseNamed(entries, "Alpha"); });

    click(main().ListFieldsButton);
    QCOMPARE(boxes, QStringList{notice(ChangedNotice)});
    QVERIFY(!fieldListDialog().isVisible());
    QCOMPARE(grid().row(), 1);
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Bravo"));

    // The rows match again: the listing shows the row's entry.
    boxes.clear();
    click(main().ListFieldsButton);
    QVERIFY(fieldListDialog().isVisible());
    QVERIFY(fieldListDialog().FieldsListBox->item(0)->text().contains(QStringLiteral("Bravo")));
    click(fieldListDialog().CloseButton);

    // Removes the entry now first, Bravo, so the selected row 1 reaches Charlie at the server
    // while the grid still shows Bravo.
    serverBook(1).entries.erase(serverBook(1).entries.begin());
    boxes.clear();
    click(main().TestPanel);
    QCOMPARE(boxes, QStringList{notice(ChangedNotice)});
}

// Add Field is expected to show no notice even though Bravo's deletion moved the rows below it;
// the grid is refilled, and column 5 is expected to hold each remaining row's number, 1 to 4.
void ChangedElsewhereTest::addFieldRefreshesRowsThatMovedElsewhere()
{
    showTeamAndChange(1, [](auto &entries) { eraseNamed(entries, "Bravo"); });

    click(main().AddFieldButton);

    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("4"));
    const QStringList rows{"Alpha", "Charlie", "Delta", "Echo"};
    for (int r = 1; r <= 4; ++r) {
        QCOMPARE(grid().cell(0, r), rows[r - 1]);
        QCOMPARE(grid().cell(5, r), QString::number(r));
    }
}

// Counts Books.Count calls per refresh as the unchanged baseline, then makes, remakes and deletes
// books at the server and checks that the combo and the display follow with no box.
void ChangedElsewhereTest::bookListFollowsBooksMadeAndDeletedElsewhere()
{
    startShown();
    QCOMPARE(combo().count(), 2);

    // Nothing changed: a refresh reads the books as it always did.
    server->clearCalls();
    main().RefreshDisplay();
    const QStringList unchanged = toQt(server->callTexts());
    QCOMPARE(unchanged.count(QStringLiteral("Books.Count")), 2);
    QCOMPARE(combo().count(), 2);

    server->books().push_back(scripted::Book("Made Elsewhere", 1, {person("Zulu", "Zed")}));
    typeBookName(QStringLiteral("Made Elsewhere"));
    QCOMPARE(shownBook(), QStringLiteral("Made Elsewhere"));
    QCOMPARE(combo().count(), 3);
    QCOMPARE(combo().itemText(2), QStringLiteral("Made Elsewhere"));
    QCOMPARE(combo().lineEdit()->text(), QStringLiteral("Made Elsewhere"));

    // Deleted and made again under the same name: reached as the new book.
    server->books().pop_back();
    // Same name, different content: the grid must show Yankee, so the display rereads the book by
    // name instead of keeping the one it reached before.
    server->books().push_back(scripted::Book("Made Elsewhere", 1, {person("Yankee", "Yo")}));
    main().RefreshDisplay();
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Yankee"));

    // Index 1 is Team, after Colleagues; once it is gone, the refresh moves the made book up to
    // combo index 1.
    server->books().erase(server->books().begin() + 1); // "Team"
    main().RefreshDisplay();
    QCOMPARE(combo().count(), 2);
    QCOMPARE(combo().itemText(1), QStringLiteral("Made Elsewhere"));
    QVERIFY(boxes.isEmpty());
}

// E_ItemGone is to get the Information box that names the field; any other code is to get the
// server's description, ended with a period, under the application title.
void ChangedElsewhereTest::deleteFieldTellsAFieldGoneFromOtherFailures_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");
    QTest::newRow("gone") << int(automation::E_ItemGone)
                          << QStringLiteral("Information|The field \"Test Field\" has already been deleted \r"
                                            "from this Address Book!");
    QTest::newRow("store busy") << int(automation::E_Fail)
                                << notice(QStringLiteral("Cannot delete the field: the store is busy."));
}

void ChangedElsewhereTest::deleteFieldTellsAFieldGoneFromOtherFailures()
{
    QFETCH(int, code);
    QFETCH(QString, box);
    // Each Team entry gets the field, so a Delete Field pass has something to delete in every
    // entry.
    for (scripted::Entry &e : serverBook(1).entries)
        e.fields.push_back(field("Test Field", "x"));
    showTeamAndChange(1, nothing);
    // The checks below expect the first entry to lose its field and the third to keep it, so the
    // failing reply ends the pass at the second entry.
    server->replyTo("Field.Delete", Reply::fail("Cannot delete the field: the store is busy", code), 2);

    click(main().DeleteFieldButton);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first(), box);
    // The pass ended at the second entry: the later ones keep their field.
    QCOMPARE(fieldsOf(serverBook(1).entries[0]).filter(QStringLiteral("Test Field")).size(), 0);
    QCOMPARE(fieldsOf(serverBook(1).entries[2]).filter(QStringLiteral("Test Field")).size(), 1);
}

QTEST_MAIN(ChangedElsewhereTest)
#include "ChangedElsewhereTest.moc"
