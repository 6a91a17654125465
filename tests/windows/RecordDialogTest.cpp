// The record commands and the record dialog against the scripted server:
// the calls each makes, the boxes and fields as a user sees them, each
// failure with what stays done, and the rules that keep a command on the
// entry the user means.
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/ApplicationTitle.h"
#include "windows/services/LayoutFont.h"

#include "automation/Conversions.h"

#include "support/ScriptedWindowTest.h"
#include "support/TextLists.h"
#include "support/WindowTestModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

using namespace addressbook;
using scripted::Reply;
using windowtest::field;
using windowtest::person;
using windowtest::toQt;

namespace {

// "name=value" for each field of an entry, in collection order.
QStringList fieldsOf(const scripted::Entry &entry)
{
    QStringList out;
    // The value is a variant, turned into text by toText, so a blank value reads "Name=".
    for (const scripted::Field &f : entry.fields)
        out << QString::fromStdString(f.name + "=" + automation::toText(f.value));
    return out;
}

// Turns test data back into fields. Each pair is split at its first '=', so "e-mail address=g@h"
// becomes field "e-mail address" with value "g@h", and any later '=' stays in the value.
std::vector<scripted::Field> fieldsFrom(const QStringList &pairs)
{
    std::vector<scripted::Field> out;
    for (const QString &pair : pairs) {
        const qsizetype at = pair.indexOf(QLatin1Char('='));
        out.push_back(field(pair.left(at).toStdString(), pair.mid(at + 1).toStdString()));
    }
    return out;
}

// The calls of FindField passing fields 1..misses without a match.
QStringList findPasses(int misses)
{
    // Worked example: findPasses(2) gives Fields.Count, Fields.Item(1), Field.Name,
    // Fields.Item(2), Field.Name. Where the last field read does match, the tests still use
    // findPasses with that field's index, because its name is read the same way before the match.
    QStringList calls{"Fields.Count"};
    for (int i = 1; i <= misses; ++i)
        calls << QStringLiteral("Fields.Item(%1)").arg(i) << "Field.Name";
    return calls;
}

// Recorded boxes read "title|text", and this refusal carries the title "Error".
const QString MissingLastName =
    QStringLiteral("Error|You MUST enter a Last Name before this record can be created or updated.");

} // namespace

// Each slot starts from init's three books: book 0 "Colleagues", which the record commands refuse,
// book 1 "Personal", where most tests work, and book 2 "Other". serverBook(i) follows that order.
// Grid row r shows entry r of the shown book, with row 0 holding the headings.
class RecordDialogTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandsRefuseTheSystemBook_data();
    void commandsRefuseTheSystemBook();
    void layoutMatchesTheDesign();
    void keyboardOnlyAddsARecord();
    void editShowCallsInOrder();
    void addCallsInOrder();
    void updateCallsInOrder();
    void blankLastNameIsRefusedWithoutACall_data();
    void blankLastNameIsRefusedWithoutACall();
    void addTrimsTheLastNameOnly();
    void updateWritesTheLoadedFields_data();
    void updateWritesTheLoadedFields();
    void editRecordOnARowWithoutLastNameAdds_data();
    void editRecordOnARowWithoutLastNameAdds();
    void cancelSendsNothing();
    void failureLeavesWhatWasDone_data();
    void failureLeavesWhatWasDone();
    void failedEditLoadNeverWritesBlanks_data();
    void failedEditLoadNeverWritesBlanks();
    void repeatedPressesAfterFailuresFillOnlyTheirOwnEntries();
    void addReachesOnlyItsOwnEntry_data();
    void addReachesOnlyItsOwnEntry();
    void updateStaysOnTheLoadedEntry_data();
    void updateStaysOnTheLoadedEntry();
    void updateOfADeletedEntryWritesNothing();
    void commandsLeaveAnOpenDialogsModeAlone_data();
    void commandsLeaveAnOpenDialogsModeAlone();
    void deleteRecordDeletesAtOnceAndOffersTheRefresh();
    void deleteRecordOnAnEmptyBookReportsTheFailure();
    void commandsRefuseRowsThatNoLongerMatch();
    void refreshFailingAfterTheSwitchLeavesTheRowsUnmatched_data();
    void refreshFailingAfterTheSwitchLeavesTheRowsUnmatched();
    void enterShowsTheFocusAndBoxesStayAboveTheirWindow();
    void loadedBoxesShowTheStartOfTheirText();
    void windowManagerCloseLeavesTheDialogOpen();

private:
    void startOnPersonal();
    void showBook(const QString &name);
    QStringList boxTexts();
    void openEditOn(int row);
};

void RecordDialogTest::init()
{
    // The system book is named like no system book: only ObjType refuses.
    setUp({
        scripted::Book("Colleagues", 2, {person("Lovelace", "Ada")}),
        scripted::Book("Personal", 1, {person("Hopper", "Grace"), person("Turing", "Alan")}),
        scripted::Book("Other", 1, {person("Lamarr", "Hedy")}),
    });
    // A new Program for each slot.
    program = std::make_unique<Program>();
}

void RecordDialogTest::cleanup()
{
    tearDown();
}

// Starts on the personal book, main window shown, calls cleared.
void RecordDialogTest::startOnPersonal()
{
    // Starts up and shows the main window, then types "Personal" into the drop-down.
    startShown();
    showBook(QStringLiteral("Personal"));
}

void RecordDialogTest::showBook(const QString &name)
{
    // Types the name key by key, so each prefix also runs a refresh; the label check confirms the
    // last one found the book.
    typeBookName(name);
    QCOMPARE(main().AddressBookLabel->text(), name);
    // Clearing here leaves only the command under test in callTexts().
    server->clearCalls();
}

QStringList RecordDialogTest::boxTexts()
{
    const TAddRecordForm &d = recordDialog();
    // Same order as the six bindings: last name, first name, phone, user ID, e-mail, test field.
    return {d.LastNameEdit->text(), d.FirstNameEdit->text(), d.PhoneEdit->text(),
            d.UserIDEdit->text(),   d.EMailEdit->text(),     d.TestFieldEdit->text()};
}

void RecordDialogTest::openEditOn(int row)
{
    // Row 1 is the first entry of the shown book; Edit Record takes the selected row.
    grid().setRow(row);
    click(main().EditRecordButton);
    QVERIFY(recordDialog().isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&recordDialog()));
    // The "Update" caption marks edit mode; an add-mode showing reads "Add".
    QCOMPARE(recordDialog().AddButton->text(), QStringLiteral("Update"));
}

void RecordDialogTest::commandsRefuseTheSystemBook_data()
{
    // "button" is the object name found with findChild; "notice" is the box text after the title.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("notice");

    QTest::newRow("Add Record") << "AddRecordButton" << "You cannot add a record to the System Address Book!";
    QTest::newRow("Edit Record") << "EditRecordButton" << "You cannot edit a record in the System Address Book!";
    QTest::newRow("Delete Record") << "DeleteRecordButton"
                                   << "You cannot delete a record to the System Address Book!";
}

void RecordDialogTest::commandsRefuseTheSystemBook()
{
    QFETCH(QString, button);
    QFETCH(QString, notice);

    startOnPersonal();
    showBook(QStringLiteral("Colleagues"));
    // Cleared first, so the check below proves Add Record did not set it before refusing.
    program->state.AddingRecord = false;
    click(main().findChild<PushButton *>(button));

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first(), applicationTitle() + QLatin1Char('|') + notice); // the plain notice
    // Only the system-book check reaches the server; the refusal comes before any entry is read.
    QCOMPARE(toQt(server->callTexts()), QStringList{"Book.ObjType"});
    QVERIFY(!recordDialog().isVisible());
    QVERIFY(!program->state.AddingRecord);
    // The refresh button stays hidden because nothing was deleted.
    QVERIFY(main().RefreshButton->isHidden());
    // Colleagues keeps its single entry.
    QCOMPARE(server->books()[0].entries.size(), std::size_t(1));
}

void RecordDialogTest::layoutMatchesTheDesign()
{
    startOnPersonal();
    click(main().AddRecordButton);
    TAddRecordForm &d = recordDialog();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    QCOMPARE(d.windowTitle(), QStringLiteral("Add/Edit Record"));
    QCOMPARE(d.size(), QSize(224, 230));
    // Equal minimum and maximum sizes: the dialog cannot be resized.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
    // There is no system menu and no close, minimise or maximise button;
    // windowManagerCloseLeavesTheDialogOpen shows a close request is ignored too.
    QVERIFY(!(d.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The window, its edits and its buttons use the 11-point layout font; the labels, checked
    // below, use 13 and black text.
    const QFont windowFont = layoutFont(QStringLiteral("MS Sans Serif"), 11);
    QCOMPARE(d.font(), windowFont);

    struct Expected { QWidget *widget; QRect geometry; QString text; };
    const Expected controls[] = {
        {d.Label1, {12, 14, 68, 16}, "Last Name:"},   {d.Label2, {12, 42, 68, 16}, "First Name:"},
        {d.Label3, {12, 70, 42, 16}, "Phone:"},       {d.Label4, {12, 98, 48, 16}, "User ID:"},
        {d.Label5, {12, 126, 41, 16}, "E-Mail:"},     {d.Label6, {12, 154, 63, 16}, "Test Field:"},
        {d.LastNameEdit, {88, 12, 121, 21}, ""},      {d.FirstNameEdit, {88, 40, 121, 21}, ""},
        {d.PhoneEdit, {88, 68, 121, 21}, ""},         {d.UserIDEdit, {88, 96, 121, 21}, ""},
        {d.EMailEdit, {88, 124, 121, 21}, ""},        {d.TestFieldEdit, {88, 152, 121, 21}, ""},
        {d.AddButton, {28, 192, 75, 25}, "Add"},      {d.CancelButton, {120, 192, 75, 25}, "Cancel"},
    };
    for (const Expected &c : controls) {
        QCOMPARE(c.widget->geometry(), c.geometry);
        // Labels, push buttons and edits are told apart by cast, and each kind gets its own
        // checks.
        if (auto *label = qobject_cast<QLabel *>(c.widget)) {
            QCOMPARE(label->text(), c.text);
            QCOMPARE(label->font(), layoutFont(QStringLiteral("MS Sans Serif"), 13));
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        } else if (auto *button = qobject_cast<QPushButton *>(c.widget)) {
            QCOMPARE(button->text(), c.text);
            QCOMPARE(button->font(), windowFont);
        } else {
            QCOMPARE(c.widget->font(), windowFont);
        }
    }
    // 40000 characters go in whole.
    const QString longText(40000, QLatin1Char('x')); // no length limit
    d.FirstNameEdit->setText(longText);
    QCOMPARE(d.FirstNameEdit->text().size(), longText.size());

    // Tab walks the boxes, then the two buttons.
    QCOMPARE(QApplication::focusWidget(), d.LastNameEdit);
    QStringList order;
    // Eight Tab presses record eight stops, from the last-name box through both buttons.
    for (int i = 0; i < 8; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"LastNameEdit", "FirstNameEdit", "PhoneEdit", "UserIDEdit", "EMailEdit",
                                 "TestFieldEdit", "AddButton", "CancelButton"}));

    // Centred at the first showing (within the frame's width, which the
    // window learns only once shown), where the user left it afterwards.
    const QPoint offCentre =
        d.frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows 8 pixels, as Manhattan distance, between the frame's centre and the centre of the
    // screen's available area; a failure prints the offset.
    QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    // Moved 30 right and 40 down; after Cancel and a new Add Record the dialog must come back
    // there, not be centred again.
    const QPoint moved = d.pos() + QPoint(30, 40);
    d.move(moved);
    click(d.CancelButton);
    QVERIFY(!d.isVisible());
    click(main().AddRecordButton);
    QCOMPARE(d.pos(), moved);
    QVERIFY(boxes.isEmpty());
}

void RecordDialogTest::keyboardOnlyAddsARecord()
{
    startOnPersonal();
    main().AddRecordButton->setFocus();
    // Space presses the focused button, so the dialog opens without the mouse.
    QTest::keyClick(main().AddRecordButton, Qt::Key_Space);
    TAddRecordForm &d = recordDialog();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Add Record sets AddingRecord, which selects the add path when the dialog's button is
    // pressed.
    QVERIFY(program->state.AddingRecord);
    QCOMPARE(d.AddButton->text(), QStringLiteral("Add"));
    // Clears the calls of the dialog's opening, so the check after the typing proves that typing
    // sends nothing.
    server->clearCalls();

    const QStringList values{"Lamarr", "Hedy", "555-0100", "hedy", "hedy@example.org", "t1"};
    QLineEdit *edits[] = {d.LastNameEdit, d.FirstNameEdit, d.PhoneEdit, d.UserIDEdit, d.EMailEdit, d.TestFieldEdit};
    QWidget *next[] = {d.FirstNameEdit, d.PhoneEdit, d.UserIDEdit, d.EMailEdit, d.TestFieldEdit, d.AddButton};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(QApplication::focusWidget(), edits[i]);
        // The spy proves Return reaches the edit as returnPressed before focus moves on to the
        // next box, or from the last box to the Add button.
        QSignalSpy reachedTheBox(edits[i], &QLineEdit::returnPressed);
        QTest::keyClicks(edits[i], values[i]);
        QTest::keyClick(edits[i], Qt::Key_Return);
        QCOMPARE(reachedTheBox.count(), 1); // the key is not swallowed
        QCOMPARE(QApplication::focusWidget(), next[i]);
    }
    // The button is only focused: nothing sent yet.
    QVERIFY(d.isVisible());
    QVERIFY(server->calls().empty());

    // Return on the focused Add button presses it.
    QTest::keyClick(d.AddButton, Qt::Key_Return);
    QVERIFY(!d.isVisible());
    // Personal had two entries, so the new one is third, with its display name taken from the last
    // name.
    QCOMPARE(serverBook(1).entries.size(), std::size_t(3));
    QCOMPARE(serverBook(1).entries[2].displayName, std::string("Lamarr"));
    // Fields are added in binding order, under the server's names for phone and e-mail.
    QCOMPARE(fieldsOf(serverBook(1).entries[2]),
             (QStringList{"Last Name=Lamarr", "First Name=Hedy", "Office Phone Number=555-0100", "User ID=hedy",
                          "E-Mail Address=hedy@example.org", "Test Field=t1"}));
    // The refresh after adding rebuilds the grid: header plus three rows and a sixth column for
    // the test field, whose value sits in row 3.
    QCOMPARE(grid().rowCount(), 4);
    QCOMPARE(grid().colCount(), 6);
    QCOMPARE(grid().cell(5, 3), QStringLiteral("t1"));
    // A successful add lets go of the fields collection.
    QVERIFY(program->state.RecordFields.isEmpty());
    QVERIFY(boxes.isEmpty());
}

void RecordDialogTest::editShowCallsInOrder()
{
    // The second entry gets its last name in small letters plus a "Nickname" field, so the calls
    // show both a match and a miss.
    serverBook(1).entries[1] = scripted::Entry("Turing", {field("last name", "Turing"), field("Nickname", "Prof")});
    startOnPersonal();
    grid().setRow(2);
    click(main().EditRecordButton);

    // The load checks the book, takes Entries.Item(2) for grid row 2, then compares each field
    // with all six bindings in turn, fetching the field and its name afresh for every comparison.
    QStringList expected{"Book.ObjType", "Book.AddressBookEntries", "Entries.Item(2)", "Entry.Fields",
                         "Fields.Count",
                         // field 1 matches the first binding and is read again for its value
                         "Fields.Item(1)", "Field.Name", "Fields.Item(1)", "Field.Value"};
    // After its match, field 1 is still compared with the other five bindings: the loop does not
    // stop at a match.
    for (int b = 1; b < 6; ++b)
        expected << "Fields.Item(1)" << "Field.Name";
    for (int b = 0; b < 6; ++b)
        expected << "Fields.Item(2)" << "Field.Name"; // field 2 matches nothing
    QCOMPARE(toQt(server->callTexts()), expected);
    // Only the last-name box is filled; "Nickname" has no box.
    QCOMPARE(boxTexts(), (QStringList{"Turing", "", "", "", "", ""}));
    QCOMPARE(recordDialog().AddButton->text(), QStringLiteral("Update"));
    QVERIFY(!recordDialog().adding());
    QVERIFY(QTest::qWaitForWindowExposed(&recordDialog()));
    // The dialog opens with focus in the last-name box.
    QCOMPARE(QApplication::focusWidget(), recordDialog().LastNameEdit);
}

void RecordDialogTest::addCallsInOrder()
{
    startOnPersonal();
    click(main().AddRecordButton);
    QTest::keyClicks(recordDialog().LastNameEdit, QStringLiteral("Lamarr"));
    QTest::keyClicks(recordDialog().PhoneEdit, QStringLiteral("555"));
    // Clears the calls of the dialog's opening and of the typing.
    server->clearCalls();
    click(recordDialog().AddButton);

    // The entry count is read before and after Entries.Add. The new last entry, Item(3), has its
    // display name read, and only then is it taken as Item(&3) for its fields;
    // addReachesOnlyItsOwnEntry covers the cases where these do not agree.
    QStringList expected{"Book.AddressBookEntries", "Entries.Count", "Entries.Add(\"Lamarr\")", "Entries.Count",
                         "Entries.Item(3)", "Entry.DisplayName", "Entries.Item(&3)", "Entry.Fields",
                         "Fields.Count"};
    // Count is read afresh by every FindField, so each sees the fields added before it.
    expected << findPasses(0) << "Fields.Add(\"Last Name\", 1, \"Lamarr\")";
    // Worked through: before "Last Name" the new entry has no fields, so findPasses(0) is
    // Fields.Count alone. Each Add makes the next search one field longer, up to findPasses(5)
    // before the test field.
    expected << findPasses(1) << "Fields.Add(\"First Name\", 1, \"\")";
    expected << findPasses(2) << "Fields.Add(\"Office Phone Number\", 1, \"555\")";
    expected << findPasses(3) << "Fields.Add(\"User ID\", 1, \"\")";
    expected << findPasses(4) << "Fields.Add(\"E-Mail Address\", 1, \"\")";
    // Only the test field needs a definition: the book's FieldDefinitions gets "Test Field" before
    // the field itself is added.
    expected << findPasses(5) << "Book.FieldDefinitions" << "Definitions.Add(\"Test Field\", 1)"
             << "Fields.Add(\"Test Field\", 1, \"\")";
    expected << "Books.Count"; // the display refresh follows
    const QStringList received = toQt(server->callTexts());
    QCOMPARE(received.mid(0, expected.size()), expected);
    QCOMPARE(received.count("Definitions.Add(\"Test Field\", 1)"), 1); // for "Test Field" only
    QVERIFY(!recordDialog().isVisible());
    // The book now holds exactly one definition.
    QCOMPARE(serverBook(1).definitions.size(), std::size_t(1));
    // Only a last name and a phone typed: six fields all the same, and the sixth column shows.
    QCOMPARE(fieldsOf(serverBook(1).entries[2]),
             (QStringList{"Last Name=Lamarr", "First Name=", "Office Phone Number=555", "User ID=",
                          "E-Mail Address=", "Test Field="}));
    QCOMPARE(grid().colCount(), 6);
    QVERIFY(boxes.isEmpty());
}

void RecordDialogTest::updateCallsInOrder()
{
    // The book defines the field already: its definition is refused and passed over.
    serverBook(1).definitions = {scripted::Definition("Test Field", 1)};
    // The first entry has its last-name field in capitals, a first name, and a "Fax" field
    // matching no binding, so Update writes two fields in place and adds four.
    serverBook(1).entries[0] =
        scripted::Entry("Hopper", {field("LAST NAME", "Hopper"), field("First Name", "Grace"), field("Fax", "1")});
    startOnPersonal();
    openEditOn(1);
    retype(recordDialog().LastNameEdit, QStringLiteral("Murray"));
    server->clearCalls();
    click(recordDialog().AddButton);

    QStringList expected;
    // The loaded entry's fields are written through: no entry is looked up again.
    expected << findPasses(1) << "Fields.Item(&1)" << "Field.Value=(\"Murray\")";
    // "First Name" is field 2: two names are read, and the write goes to Fields.Item(&2).
    expected << findPasses(2) << "Fields.Item(&2)" << "Field.Value=(\"Grace\")";
    // From the phone binding on, nothing matches: each search reads every field, three here, then
    // adds one, so the next search reads one more.
    expected << findPasses(3) << "Fields.Add(\"Office Phone Number\", 1, \"\")";
    expected << findPasses(4) << "Fields.Add(\"User ID\", 1, \"\")";
    expected << findPasses(5) << "Fields.Add(\"E-Mail Address\", 1, \"\")";
    // Though the book refuses the definition, the field itself is still added.
    expected << findPasses(6) << "Book.FieldDefinitions" << "Definitions.Add(\"Test Field\", 1)"
             << "Fields.Add(\"Test Field\", 1, \"\")";
    expected << "Books.Count";
    QCOMPARE(toQt(server->callTexts()).mid(0, expected.size()), expected);

    QVERIFY(boxes.isEmpty()); // the refused definition is passed over without a word
    QVERIFY(!recordDialog().isVisible());
    QCOMPARE(serverBook(1).entries[0].displayName, std::string("Hopper")); // Update leaves the display name
    // Stored names keep their letters ("LAST NAME") and "Fax" keeps its place; the four new fields
    // follow in binding order.
    QCOMPARE(fieldsOf(serverBook(1).entries[0]),
             (QStringList{"LAST NAME=Murray", "First Name=Grace", "Fax=1", "Office Phone Number=", "User ID=",
                          "E-Mail Address=", "Test Field="}));
    // The refresh shows the new last name.
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Murray"));
}

void RecordDialogTest::blankLastNameIsRefusedWithoutACall_data()
{
    QTest::addColumn<QString>("lastName");
    QTest::newRow("nothing typed") << "";
    QTest::newRow("blanks only") << "    ";
    // A tab, a carriage return and the control character U+0001 count as blank, just as spaces do.
    QTest::newRow("blanks and control characters") << " \t\r\x01 ";
}

void RecordDialogTest::blankLastNameIsRefusedWithoutACall()
{
    QFETCH(QString, lastName);

    startOnPersonal();
    openEditOn(1);
    // setText puts the value straight in; no typing is needed for this check.
    recordDialog().LastNameEdit->setText(lastName);
    // Focus moves away first, so the check below proves the refusal puts it back in the last-name
    // box.
    recordDialog().FirstNameEdit->setFocus();
    server->clearCalls();
    click(recordDialog().AddButton);

    // The refusal is the only box.
    QCOMPARE(boxes, QStringList{MissingLastName});
    QCOMPARE(recordDialog().LastNameEdit->text(), QString());
    QCOMPARE(QApplication::focusWidget(), recordDialog().LastNameEdit);
    QVERIFY(recordDialog().isVisible());
    QVERIFY(server->calls().empty());
    // The first entry keeps its original fields.
    QCOMPARE(fieldsOf(serverBook(1).entries[0]), fieldsOf(person("Hopper", "Grace")));
}

void RecordDialogTest::addTrimsTheLastNameOnly()
{
    startOnPersonal();
    click(main().AddRecordButton);
    // Leading and trailing blanks are typed around the name.
    QTest::keyClicks(recordDialog().LastNameEdit, QStringLiteral("  Lamarr "));
    // The tab is appended with setText because a typed Tab would move the focus.
    recordDialog().LastNameEdit->setText(recordDialog().LastNameEdit->text() + QStringLiteral("\t"));
    QTest::keyClicks(recordDialog().FirstNameEdit, QStringLiteral(" Hedy  "));
    click(recordDialog().AddButton);

    QCOMPARE(recordDialog().LastNameEdit->text(), QStringLiteral("Lamarr")); // written back into the box
    QCOMPARE(serverBook(1).entries[2].displayName, std::string("Lamarr"));
    // The first name keeps its blanks; only the last name is trimmed, and the trimmed text is also
    // the display name.
    QCOMPARE(fieldsOf(serverBook(1).entries[2]).mid(0, 2), (QStringList{"Last Name=Lamarr", "First Name= Hedy  "}));
}

void RecordDialogTest::updateWritesTheLoadedFields_data()
{
    // before: the entry's fields as "name=value"; shown: the six boxes after the edit-mode load;
    // after: the fields once Update has run.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("after");

    // Names match whatever their letter case and keep their stored spelling; the four missing
    // bindings are added after the existing fields, in binding order.
    QTest::newRow("a field named in other letters is written in place")
        << QStringList{"last NAME=Hopper", "e-mail address=g@h"}
        << QStringList{"Hopper", "", "", "", "g@h", ""}
        << QStringList{"last NAME=Hopper", "e-mail address=g@h", "First Name=", "Office Phone Number=", "User ID=",
                       "Test Field="};
    // During the load the last match wins, so "late" is shown. The write's search stops at the
    // first match, so the earlier field takes "late" and the later one keeps its value.
    QTest::newRow("of two fields for one binding the later is shown and the earlier written")
        << QStringList{"First Name=early", "Last Name=Hopper", "FIRST NAME=late"}
        << QStringList{"Hopper", "late", "", "", "", ""}
        << QStringList{"First Name=late", "Last Name=Hopper", "FIRST NAME=late", "Office Phone Number=",
                       "User ID=", "E-Mail Address=", "Test Field="};
    // With no fields every box is blank; the test types a last name, and all six fields are added.
    QTest::newRow("an entry without fields gets all six")
        << QStringList{} << QStringList(6)
        << QStringList{"Last Name=Hopper", "First Name=", "Office Phone Number=", "User ID=", "E-Mail Address=",
                       "Test Field="};
    // "Fax" and "Phone" match no binding, so all eight fields keep their names, order and values.
    QTest::newRow("fields beyond the six are neither shown nor changed")
        << QStringList{"Fax=9", "Last Name=Hopper", "First Name=G", "Office Phone Number=1", "User ID=g",
                       "E-Mail Address=e", "Test Field=t", "Phone=2"}
        << QStringList{"Hopper", "G", "1", "g", "e", "t"}
        << QStringList{"Fax=9", "Last Name=Hopper", "First Name=G", "Office Phone Number=1", "User ID=g",
                       "E-Mail Address=e", "Test Field=t", "Phone=2"};
}

void RecordDialogTest::updateWritesTheLoadedFields()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, after);

    // The display name differs from the last name, so the check below shows that Update leaves the
    // display name alone.
    serverBook(1).entries[0] = scripted::Entry("Display", fieldsFrom(before));
    startOnPersonal();
    // Row 1, so the edit-mode show loads the first entry.
    grid().setRow(1);
    // Edit Record on a row without a last name adds, so the dialog is put
    // in edit mode the way the command does it.
    program->state.AddingRecord = false;
    program->AddRecordForm->showWindow();
    QCOMPARE(boxTexts(), shown);
    // In the fieldless case the last-name box is blank, and Update needs a last name before it
    // sends anything.
    if (shown.first().isEmpty())
        recordDialog().LastNameEdit->setText(QStringLiteral("Hopper"));
    click(recordDialog().AddButton);

    QVERIFY(boxes.isEmpty());
    QVERIFY(!recordDialog().isVisible());
    QCOMPARE(fieldsOf(serverBook(1).entries[0]), after);
    QCOMPARE(serverBook(1).entries[0].displayName, std::string("Display"));
    // The second entry is untouched.
    QCOMPARE(fieldsOf(serverBook(1).entries[1]), fieldsOf(person("Turing", "Alan")));
}

void RecordDialogTest::editRecordOnARowWithoutLastNameAdds_data()
{
    // The book shown when Edit Record is pressed.
    QTest::addColumn<QString>("book");
    // With no entries, the grid's only data row is blank.
    QTest::newRow("a book with no entries") << "Empty";
    // One entry with only a first name, so its row has no last name.
    QTest::newRow("an entry without a Last Name field") << "Nameless";
}

void RecordDialogTest::editRecordOnARowWithoutLastNameAdds()
{
    QFETCH(QString, book);

    // Both books are appended before start-up, so they appear as books 3 and 4.
    server->books().push_back(scripted::Book("Empty", 1, {}));
    server->books().push_back(scripted::Book("Nameless", 1, {scripted::Entry("x", {field("First Name", "F")})}));
    startOnPersonal();
    showBook(book);
    click(main().EditRecordButton);

    QVERIFY(recordDialog().isVisible());
    QVERIFY(program->state.AddingRecord);
    QVERIFY(recordDialog().adding());
    QCOMPARE(recordDialog().AddButton->text(), QStringLiteral("Add"));
    // Only the system-book check is called: the switch to adding is decided from the row, without
    // loading the entry.
    QCOMPARE(toQt(server->callTexts()), QStringList{"Book.ObjType"});
}

void RecordDialogTest::cancelSendsNothing()
{
    startOnPersonal();
    openEditOn(2);
    // Changes the first name, so Cancel has something it could send.
    retype(recordDialog().FirstNameEdit, QStringLiteral("Changed"));
    // The edit-mode load holds the entry's fields in RecordFields.
    QVERIFY(!program->state.RecordFields.isEmpty());
    server->clearCalls();
    recordDialog().CancelButton->setFocus();
    // Space presses the focused Cancel button.
    QTest::keyClick(recordDialog().CancelButton, Qt::Key_Space);

    QVERIFY(!recordDialog().isVisible());
    QVERIFY(server->calls().empty());
    // Cancel lets go of the fields and clears the add flag.
    QVERIFY(program->state.RecordFields.isEmpty());
    QVERIFY(!program->state.AddingRecord);
    QCOMPARE(grid().cell(1, 2), QStringLiteral("Alan"));
    QCOMPARE(fieldsOf(serverBook(1).entries[1]), fieldsOf(person("Turing", "Alan")));

    click(main().AddRecordButton);
    // The text changed before Cancel does not come back.
    QCOMPARE(boxTexts(), QStringList(6)); // the next showing starts empty
    QCOMPARE(recordDialog().AddButton->text(), QStringLiteral("Add"));
}

void RecordDialogTest::failureLeavesWhatWasDone_data()
{
    // adding chooses Add Record or Edit Record on row 1; failing names the refused call; a nonzero
    // occurrence chooses which of its calls, counted from one, is refused.
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("entries");         // in the book afterwards
    QTest::addColumn<QStringList>("written"); // the target entry's fields afterwards
    QTest::addColumn<bool>("fieldsHeld");     // RecordFields still set

    const QStringList grace = fieldsOf(person("Hopper", "Grace"));
    // The six fields an add writes, with last and first names as typed.
    const QStringList all{"Last Name=Lamarr", "First Name=Hedy", "Office Phone Number=", "User ID=",
                          "E-Mail Address=", "Test Field="};
    // The entry itself is refused: the book keeps two entries, and no fields are held.
    QTest::newRow("add: the entry is refused") << true << "Entries.Add" << 0 << 2 << QStringList() << false;
    // The entry is added but its fields collection is refused: a third entry with no fields, and
    // nothing held.
    QTest::newRow("add: its fields are refused") << true << "Entry.Fields" << 0 << 3 << QStringList() << false;
    // The third Fields.Add fails: the first two fields stay written, and the fields stay held for
    // a later press.
    QTest::newRow("add: the third field is refused")
        << true << "Fields.Add" << 3 << 3 << all.mid(0, 2) << true;
    // All six fields are written; only the refresh after them fails, and the fields stay held.
    QTest::newRow("add: the display refresh fails") << true << "Books.Count" << 0 << 3 << all << true;
    // The second value write fails: the last name is written, the first name keeps its old value,
    // and the other three are untouched.
    QTest::newRow("update: the second value is refused")
        << false << "Field.Value" << 2 << 2
        << QStringList{"Last Name=Lamarr", "First Name=Grace"} + grace.mid(2) << true;
    // Writing and adding are done, the test field added after the person's five fields; only the
    // refresh fails.
    QTest::newRow("update: the display refresh fails")
        << false << "Books.Count" << 0 << 2
        << QStringList{"Last Name=Lamarr", "First Name=Hedy"} + grace.mid(2) + QStringList{"Test Field="} << true;
}

void RecordDialogTest::failureLeavesWhatWasDone()
{
    QFETCH(bool, adding);
    QFETCH(QString, failing);
    QFETCH(int, occurrence);
    QFETCH(int, entries);
    QFETCH(QStringList, written);
    QFETCH(bool, fieldsHeld);

    startOnPersonal();
    if (adding)
        click(main().AddRecordButton);
    else
        openEditOn(1);
    // Replaces the text of both boxes.
    retype(recordDialog().LastNameEdit, QStringLiteral("Lamarr"));
    retype(recordDialog().FirstNameEdit, QStringLiteral("Hedy"));
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy. "), occurrence);
    click(recordDialog().AddButton);

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith(QStringLiteral("|Server is busy.")));
    QVERIFY(recordDialog().isVisible());
    QCOMPARE(int(serverBook(1).entries.size()), entries);
    // An added entry is the last one; an updated entry is the first.
    const scripted::Entry &target = adding ? serverBook(1).entries.back() : serverBook(1).entries[0];
    // When the entry was refused there is nothing new to inspect.
    if (!adding || entries == 3)
        QCOMPARE(fieldsOf(target), written);
    QCOMPARE(!program->state.RecordFields.isEmpty(), fieldsHeld);
    // The grid is not rebuilt: three rows, with the first entry's original last name.
    QCOMPARE(grid().rowCount(), 3); // the grid is not rebuilt
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Hopper"));

    // Closing the dialog lets go of the fields.
    click(recordDialog().CancelButton);
    QVERIFY(program->state.RecordFields.isEmpty());
}

void RecordDialogTest::failedEditLoadNeverWritesBlanks_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("shown");

    // The first showing was in add mode, so the caption it left is "Add".
    QTest::newRow("the entry is gone") << "Entries.Item" << "Add" << QStringList(6);
    // The third field's value fails: the first two boxes are filled, the rest stay blank, and the
    // caption has already turned to "Update".
    QTest::newRow("the third field's value")
        << "Field[Personal/Hopper/Office Phone Number].Value" << "Update"
        << QStringList{"Hopper", "Grace", "", "", "", ""};
}

void RecordDialogTest::failedEditLoadNeverWritesBlanks()
{
    QFETCH(QString, failing);
    QFETCH(QString, caption);
    QFETCH(QStringList, shown);

    startOnPersonal();
    click(main().AddRecordButton);
    click(recordDialog().CancelButton);
    // The reply has no final full stop, yet the box checked below ends with one.
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy"));
    grid().setRow(1);
    click(main().EditRecordButton);

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith(QStringLiteral("|Server is busy.")));
    QVERIFY(recordDialog().isVisible()); // shown all the same
    // QTRY_COMPARE repeats the check until the focus reaches the box or the wait times out.
    QTRY_COMPARE(QApplication::focusWidget(), recordDialog().LastNameEdit);
    QCOMPARE(recordDialog().AddButton->text(), caption);
    QCOMPARE(boxTexts(), shown);

    // What failed to load is not written back as blanks.
    server->clearScript();
    // A last name is given, so the refusal below can only come from the failed load.
    recordDialog().LastNameEdit->setText(QStringLiteral("Hopper"));
    server->clearCalls();
    click(recordDialog().AddButton);
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.last().startsWith(QStringLiteral("Error|This record could not be loaded")));
    // After a failed load Update sends nothing, and the entry keeps its fields.
    QVERIFY(server->calls().empty());
    QVERIFY(recordDialog().isVisible());
    QCOMPARE(fieldsOf(serverBook(1).entries[0]), fieldsOf(person("Hopper", "Grace")));
}

void RecordDialogTest::repeatedPressesAfterFailuresFillOnlyTheirOwnEntries()
{
    startOnPersonal();
    click(main().AddRecordButton);
    QTest::keyClicks(recordDialog().LastNameEdit, QStringLiteral("Hopper")); // as the earlier entry's name
    QTest::keyClicks(recordDialog().FirstNameEdit, QStringLiteral("Walter"));

    // First press: the third field is refused; two fields stay written.
    server->replyTo("Fields.Add", Reply::fail("Server is busy"), 3);
    click(recordDialog().AddButton);
    // After the first failure the fields collection is still held.
    QVERIFY(!program->state.RecordFields.isEmpty());

    // Second press: a further entry, whose fields request fails; the
    // reference held since the first press is let go before the request.
    server->clearScript();
    // This time the second new entry's fields request is refused.
    server->replyTo("Entry.Fields", Reply::fail("Server is busy"));
    click(recordDialog().AddButton);
    QVERIFY(program->state.RecordFields.isEmpty());

    // Third press succeeds into its own, new entry.
    server->clearScript();
    // The third press runs with no refusal.
    click(recordDialog().AddButton);

    // Two boxes, one for each failed press.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(!recordDialog().isVisible());
    // Each press added its own entry: the two originals plus three.
    QCOMPARE(serverBook(1).entries.size(), std::size_t(5));
    QCOMPARE(fieldsOf(serverBook(1).entries[0]), fieldsOf(person("Hopper", "Grace")));
    // The first press's entry keeps its two fields and the second press's has none; only the third
    // has all six, so no press wrote into another's entry.
    QCOMPARE(fieldsOf(serverBook(1).entries[2]), (QStringList{"Last Name=Hopper", "First Name=Walter"}));
    QCOMPARE(fieldsOf(serverBook(1).entries[3]), QStringList());
    QCOMPARE(fieldsOf(serverBook(1).entries[4]),
             (QStringList{"Last Name=Hopper", "First Name=Walter", "Office Phone Number=", "User ID=",
                          "E-Mail Address=", "Test Field="}));
}

void RecordDialogTest::addReachesOnlyItsOwnEntry_data()
{
    QTest::addColumn<QStringList>("storedNames"); // what the server appends on Add; empty: runs as it is
    QTest::addColumn<bool>("written");

    // The list is empty, so the server adds the entry itself; the earlier entry already bears the
    // typed name, and the add must still reach only the new one.
    QTest::newRow("an earlier entry bears the same name") << QStringList() << true;
    // The entry is stored under the name in capitals, so it differs from the typed last name.
    QTest::newRow("the server stores another name") << QStringList{"HOPPER"} << false;
    // Two entries arrive from one Add, and the count grows by two.
    QTest::newRow("another entry of that name arrives beside it") << QStringList{"Hopper", "Hopper"} << false;
    // The arriving entry has the typed name but already carries a field.
    QTest::newRow("a same-named entry with fields arrives instead")
        << QStringList{"Hopper+fields"} << false;
}

void RecordDialogTest::addReachesOnlyItsOwnEntry()
{
    QFETCH(QStringList, storedNames);
    QFETCH(bool, written);

    startOnPersonal();
    if (!storedNames.isEmpty()) {
        // The hook answers Entries.Add("Hopper") itself: it appends the listed entries to
        // Personal, a "+fields" suffix giving one a "Nickname" field, and replies with an empty
        // variant. Every other call gets nullopt and runs as scripted.
        server->onCall([this, storedNames](const scripted::Call &call, std::size_t) -> std::optional<Reply> {
            if (call.text() != "Entries.Add(\"Hopper\")")
                return std::nullopt;
            for (const QString &name : storedNames) {
                // The text before '+' becomes the display name.
                scripted::Entry added(name.section(QLatin1Char('+'), 0, 0).toStdString());
                if (name.endsWith(QLatin1String("+fields")))
                    added.fields.push_back(field("Nickname", "n"));
                serverBook(1).entries.push_back(std::move(added));
            }
            return Reply::value(automation::Variant());
        });
    }
    click(main().AddRecordButton);
    QTest::keyClicks(recordDialog().LastNameEdit, QStringLiteral("Hopper"));
    QTest::keyClicks(recordDialog().FirstNameEdit, QStringLiteral("Walter"));
    click(recordDialog().AddButton);

    // The earlier Hopper is never written.
    QCOMPARE(fieldsOf(serverBook(1).entries[0]), fieldsOf(person("Hopper", "Grace")));
    if (written) {
        QVERIFY(boxes.isEmpty());
        QVERIFY(!recordDialog().isVisible());
        QCOMPARE(fieldsOf(serverBook(1).entries[2]).mid(0, 2), (QStringList{"Last Name=Hopper", "First Name=Walter"}));
        // The written case ends here; the rest checks the refusal.
        return;
    }
    QCOMPARE(boxes.size(), 1);
    // The box names the added record and says it could not be told apart.
    QVERIFY(boxes.first().startsWith(QStringLiteral("Error|The record \"Hopper\" was added, but it could not be "
                                                    "told apart")));
    QVERIFY(recordDialog().isVisible());
    QVERIFY(program->state.RecordFields.isEmpty());
    // From index 2 on, each arrived entry has no field or only the hook's "Nickname".
    for (std::size_t i = 2; i < serverBook(1).entries.size(); ++i) {
        const QStringList fields = fieldsOf(serverBook(1).entries[i]);
        QVERIFY(fields.isEmpty() || fields == QStringList{"Nickname=n"});
    }
    // No field was added or written anywhere.
    for (const QString &call : toQt(server->callTexts()))
        QVERIFY2(!call.startsWith("Fields.Add") && !call.startsWith("Field.Value="), qPrintable(call));
}

void RecordDialogTest::updateStaysOnTheLoadedEntry_data()
{
    // What happens between loading the second entry and pressing Update.
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("another row selected") << "row";
    QTest::newRow("another book shown") << "book";
    QTest::newRow("an entry added before it") << "insert";
    QTest::newRow("an earlier entry deleted and the display refreshed") << "delete";
}

void RecordDialogTest::updateStaysOnTheLoadedEntry()
{
    QFETCH(QString, meanwhile);

    startOnPersonal();
    openEditOn(2); // Turing
    retype(recordDialog().FirstNameEdit, QStringLiteral("Mathison"));

    // "row" selects the first entry; "book" shows another book; "insert" puts an entry ahead on
    // the server only; otherwise the first entry is deleted and the display refreshed, so the
    // loaded entry moves up to row 1.
    if (meanwhile == "row") {
        grid().setRow(1);
    } else if (meanwhile == "book") {
        showBook(QStringLiteral("Other"));
    } else if (meanwhile == "insert") {
        // Put in at the front of Personal, which moves the loaded entry from second to third
        // place.
        serverBook(1).entries.insert(serverBook(1).entries.begin(), person("Babbage", "Charles"));
    } else {
        grid().setRow(1);
        click(main().DeleteRecordButton); // Hopper
        // Return presses the refresh button that the delete shows and focuses.
        QTest::keyClick(main().RefreshButton, Qt::Key_Return);
        QCOMPARE(grid().cell(0, 1), QStringLiteral("Turing"));
    }
    click(recordDialog().AddButton);

    QVERIFY(boxes.isEmpty());
    QVERIFY(!recordDialog().isVisible());
    // Every entry of every book is checked: only the loaded entry has the new first name, and the
    // others keep their five fields, so none was added to either.
    for (const scripted::Book &b : server->books())
        for (const scripted::Entry &e : b.entries) {
            const QStringList fields = fieldsOf(e);
            if (e.displayName == "Turing")
                QCOMPARE(fields.mid(0, 2), (QStringList{"Last Name=Turing", "First Name=Mathison"}));
            else
                QVERIFY2(!fields.join(',').contains("Mathison") && fields.size() == 5,
                         qPrintable(fields.join(',')));
        }
}

void RecordDialogTest::updateOfADeletedEntryWritesNothing()
{
    startOnPersonal();
    openEditOn(1); // Hopper
    retype(recordDialog().FirstNameEdit, QStringLiteral("Brewster"));
    click(main().DeleteRecordButton); // the same entry, deleted under the open dialog
    // Refreshes after the delete, so the grid no longer lists the loaded entry.
    QTest::keyClick(main().RefreshButton, Qt::Key_Return);
    server->clearCalls();
    // Update on the entry that is now gone.
    click(recordDialog().AddButton);

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith(QStringLiteral("|The entry no longer exists.")));
    QVERIFY(recordDialog().isVisible());
    // Only Fields.Count on the held fields is called before the failure, and nothing is written.
    QCOMPARE(toQt(server->callTexts()), QStringList{"Fields.Count"});
    // Personal keeps only its second entry, unchanged.
    QCOMPARE(serverBook(1).entries.size(), std::size_t(1));
    QCOMPARE(fieldsOf(serverBook(1).entries[0]), fieldsOf(person("Turing", "Alan")));
}

void RecordDialogTest::commandsLeaveAnOpenDialogsModeAlone_data()
{
    // true opens the dialog for edit on row 1 and then presses Add Record; false opens it to add
    // and then presses Edit Record.
    QTest::addColumn<bool>("openForEdit");
    QTest::newRow("Add Record while a record is being edited") << true;
    QTest::newRow("Edit Record while a record is being added") << false;
}

void RecordDialogTest::commandsLeaveAnOpenDialogsModeAlone()
{
    QFETCH(bool, openForEdit);

    startOnPersonal();
    if (openForEdit)
        openEditOn(1);
    else
        click(main().AddRecordButton);
    retype(recordDialog().LastNameEdit, QStringLiteral("Murray"));
    retype(recordDialog().FirstNameEdit, QStringLiteral("Anna"));
    // Kept so the check can show the second command leaves the caption alone.
    const QString caption = recordDialog().AddButton->text();

    // Row 2 is selected, so a load would bring in the second entry's values.
    grid().setRow(2);
    server->clearCalls();
    click(openForEdit ? main().AddRecordButton : main().EditRecordButton);

    // Only brought to the front: caption, values and action stay together.
    QCOMPARE(recordDialog().AddButton->text(), caption);
    QCOMPARE(recordDialog().LastNameEdit->text(), QStringLiteral("Murray"));
    QCOMPARE(program->state.AddingRecord, !openForEdit);
    // The second command calls only the system-book check; no entry is loaded.
    QCOMPARE(toQt(server->callTexts()), QStringList{"Book.ObjType"});

    // The dialog's button carries out the mode it was opened in.
    click(recordDialog().AddButton);
    QVERIFY(boxes.isEmpty());
    // The second entry, selected in between, keeps its fields.
    QCOMPARE(fieldsOf(serverBook(1).entries[1]), fieldsOf(person("Turing", "Alan")));
    if (openForEdit) {
        QCOMPARE(serverBook(1).entries.size(), std::size_t(2)); // not added a second time
        QCOMPARE(fieldsOf(serverBook(1).entries[0]).mid(0, 2), (QStringList{"Last Name=Murray", "First Name=Anna"}));
    } else {
        QCOMPARE(serverBook(1).entries.size(), std::size_t(3));
        QCOMPARE(fieldsOf(serverBook(1).entries[0]), fieldsOf(person("Hopper", "Grace")));
        QCOMPARE(fieldsOf(serverBook(1).entries[2]).mid(0, 2), (QStringList{"Last Name=Murray", "First Name=Anna"}));
    }
}

void RecordDialogTest::deleteRecordDeletesAtOnceAndOffersTheRefresh()
{
    startOnPersonal();
    grid().setRow(2);
    click(main().DeleteRecordButton);

    // Delete checks the book, takes Entries.Item(2) for row 2 and deletes it at once, with no box
    // asking first.
    QCOMPARE(toQt(server->callTexts()),
             (QStringList{"Book.ObjType", "Book.AddressBookEntries", "Entries.Item(2)", "Entry.Delete()"}));
    QVERIFY(boxes.isEmpty());
    QCOMPARE(serverBook(1).entries.size(), std::size_t(1));
    QCOMPARE(grid().cell(0, 2), QStringLiteral("Turing")); // still listed
    QVERIFY(main().RefreshButton->isVisible());
    // Focus moves to the shown refresh button, so Space or Return presses it.
    QCOMPARE(QApplication::focusWidget(), main().RefreshButton);

    QTest::keyClick(main().RefreshButton, Qt::Key_Space);
    QVERIFY(main().RefreshButton->isHidden());
    QCOMPARE(grid().rowCount(), 2);
    // The selection falls back to the one remaining row.
    QCOMPARE(grid().row(), 1);
    QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("1"));
}

void RecordDialogTest::deleteRecordOnAnEmptyBookReportsTheFailure()
{
    // Appended before start-up, so it is listed as book 3.
    server->books().push_back(scripted::Book("Empty", 1, {}));
    startOnPersonal();
    showBook(QStringLiteral("Empty"));
    // The empty book's grid has one blank data row, row 1, so Delete asks for Entries.Item(1), and
    // that fails.
    click(main().DeleteRecordButton);

    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().contains(QStringLiteral("Invalid index 1")));
    QCOMPARE(toQt(server->callTexts()), (QStringList{"Book.ObjType", "Book.AddressBookEntries", "Entries.Item(1)"}));
    // Nothing was deleted, so the refresh button stays hidden.
    QVERIFY(main().RefreshButton->isHidden());
}

void RecordDialogTest::refreshFailingAfterTheSwitchLeavesTheRowsUnmatched_data()
{
    // One data row per call; "Other" has one entry with the person's fields, so Entries.Item(1)
    // and Fields.Item(1) are the first calls of their kind.
    QTest::addColumn<QString>("failing");
    // Every step of the refresh after CurrentBook has become "Other".
    for (const char *call : {"Book.AddressBookEntries", "Entries.Count", "Entries.Item(1)", "Entry.Fields",
                             "Fields.Count", "Fields.Item(1)", "Field.Name", "Field.Value"})
        QTest::newRow(call) << call;
}

void RecordDialogTest::refreshFailingAfterTheSwitchLeavesTheRowsUnmatched()
{
    QFETCH(QString, failing);
    startOnPersonal();
    // The refusal is set before the switch, so it hits the refresh that showing "Other" runs.
    server->replyTo(failing.toStdString(), Reply::fail("Server is busy"));
    showBook(QStringLiteral("Other"));
    // One box for the failed refresh.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().endsWith(QStringLiteral("|Server is busy.")));
    server->clearScript();

    // Row 1 is not Lamarr's row of "Other", yet it would be taken as such.
    grid().setRow(1);
    // Delete and Edit both refuse with the same "Refresh the display" notice: nothing is deleted
    // in Personal or Other, and the dialog stays closed.
    click(main().DeleteRecordButton);
    click(main().EditRecordButton);
    QCOMPARE(boxes.size(), 3);
    QVERIFY(boxes[1].contains(QStringLiteral("Refresh the display")));
    QCOMPARE(boxes[2], boxes[1]);
    QVERIFY(!recordDialog().isVisible());
    QCOMPARE(serverBook(1).entries.size(), std::size_t(2));
    QCOMPARE(serverBook(2).entries.size(), std::size_t(1));

    // A complete refresh makes them match again.
    main().RefreshDisplay();
    // After the complete refresh, row 1 is Other's entry.
    QCOMPARE(grid().cell(0, 1), QStringLiteral("Lamarr"));
    boxes.clear();
    // Delete now removes it without a box.
    click(main().DeleteRecordButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QVERIFY(serverBook(2).entries.empty());
}

void RecordDialogTest::enterShowsTheFocusAndBoxesStayAboveTheirWindow()
{
    // Each box as "owner|on top or not|text".
    windowtest::recordBoxes(boxes, windowtest::answerOk, [](const QMessageBox &box) {
        // The owner is the box's parent, "none" if it has none; the parent's object name tells
        // which window it belongs to.
        const QWidget *owner = box.parentWidget();
        return QStringLiteral("%1|%2|%3").arg(owner ? owner->objectName() : QStringLiteral("none"),
                                              box.windowFlags().testFlag(Qt::WindowStaysOnTopHint)
                                                  ? QStringLiteral("on top")
                                                  : QStringLiteral("not on top"),
                                              box.text());
    });
    startOnPersonal();
    click(main().AddRecordButton);
    QVERIFY(QTest::qWaitForWindowActive(&recordDialog()));
    // Return in each blank box moves focus along, ending on the Add button.
    for (QLineEdit *edit : {recordDialog().LastNameEdit, recordDialog().FirstNameEdit, recordDialog().PhoneEdit,
                            recordDialog().UserIDEdit, recordDialog().EMailEdit, recordDialog().TestFieldEdit})
        QTest::keyClick(edit, Qt::Key_Return);

    // The program's focus move shows its frame as Tab's does.
    QCOMPARE(QApplication::focusWidget(), recordDialog().AddButton);
    // Builds the style option the button paints with; both flags set means the focus frame is
    // drawn as for keyboard focus.
    QStyleOptionButton option;
    option.initFrom(recordDialog().AddButton);
    QVERIFY(option.state.testFlag(QStyle::State_HasFocus));
    QVERIFY(option.state.testFlag(QStyle::State_KeyboardFocusChange));

    // Return presses Add with a blank last name, giving the first box.
    QTest::keyClick(recordDialog().AddButton, Qt::Key_Return);
    // The dialog stays open across the switch to the system book.
    showBook(QStringLiteral("Colleagues"));
    click(main().AddRecordButton);
    QCOMPARE(boxes, (QStringList{
                        "AddRecordForm|on top|You MUST enter a Last Name before this record can be created or updated.",
                        // Above the record dialog, though the main window is not.
                        "AddressBookPelgarMainForm|on top|You cannot add a record to the System Address Book!"}));
    // The refusal left the record dialog open.
    QVERIFY(recordDialog().isVisible());
}

void RecordDialogTest::loadedBoxesShowTheStartOfTheirText()
{
    // The first entry's first field, its last name, becomes 80 characters, longer than the box can
    // show.
    serverBook(1).entries[0].fields[0].value = automation::Variant(std::string(80, 'H'));
    startOnPersonal();
    openEditOn(1);
    for (QLineEdit *edit : {recordDialog().LastNameEdit, recordDialog().FirstNameEdit, recordDialog().EMailEdit}) {
        QVERIFY(!edit->text().isEmpty());
        // Cursor at position 0, so each box shows the start of its text.
        QCOMPARE(edit->cursorPosition(), 0);
    }
    QCOMPARE(recordDialog().LastNameEdit->text(), QString(80, 'H'));
}

void RecordDialogTest::windowManagerCloseLeavesTheDialogOpen()
{
    startOnPersonal();
    openEditOn(1);
    QVERIFY(!program->state.RecordFields.isEmpty());
    // What Alt+F4 sends: a close request to the window, not a press of its buttons.
    QCloseEvent request;
    // The event goes to the dialog's window handle, where a window manager's request arrives.
    QCoreApplication::sendEvent(recordDialog().windowHandle(), &request);
    // The request is refused: the dialog stays open and the fields stay held.
    QVERIFY(recordDialog().isVisible());
    QVERIFY(!program->state.RecordFields.isEmpty());
    click(recordDialog().CancelButton);
    QVERIFY(!recordDialog().isVisible());
    QVERIFY(program->state.RecordFields.isEmpty());
}

void RecordDialogTest::commandsRefuseRowsThatNoLongerMatch()
{
    // A third entry, so that after one delete two rows still have entries behind them.
    serverBook(1).entries.push_back(person("Lamarr", "Hedy"));
    startOnPersonal();
    grid().setRow(1);
    click(main().DeleteRecordButton); // Hopper; the rows now run one ahead of the entries
    // Clears the first delete, so only the refused commands are compared below.
    server->clearCalls();

    // Delete Record again and Edit Record would reach the entry below the row shown.
    click(main().DeleteRecordButton);
    grid().setRow(2);
    click(main().EditRecordButton);

    // Two refusals with the same notice.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].contains(QStringLiteral("Refresh the display")));
    QCOMPARE(boxes[1], boxes[0]);
    // The system-book check comes first; nothing after it is called.
    QCOMPARE(toQt(server->callTexts()), (QStringList{"Book.ObjType", "Book.ObjType"}));
    server->clearCalls();
    QVERIFY(!recordDialog().isVisible());
    QCOMPARE(serverBook(1).entries.size(), std::size_t(2));
    // Focus moves to the refresh button.
    QCOMPARE(QApplication::focusWidget(), main().RefreshButton);

    // The dialog's edit-mode show asks too: it loads nothing, and Update
    // then refuses.
    program->state.AddingRecord = false;
    // In edit mode the show itself asks for the match, and it loads nothing.
    recordDialog().showWindow();
    recordDialog().LastNameEdit->setText(QStringLiteral("Murray"));
    click(recordDialog().AddButton);
    // Two more boxes: the show's refusal, then Update's "could not be loaded".
    QCOMPARE(boxes.size(), 4);
    QCOMPARE(boxes[2], boxes[0]);
    QVERIFY(boxes[3].startsWith(QStringLiteral("Error|This record could not be loaded")));
    // Neither step sent anything to the server.
    QVERIFY(server->calls().empty());
    click(recordDialog().CancelButton);
    boxes.clear();

    // Adding does not take a row and goes on; its refresh makes the rows match again.
    click(main().AddRecordButton);
    QTest::keyClicks(recordDialog().LastNameEdit, QStringLiteral("Murray"));
    click(recordDialog().AddButton);
    // After the add's refresh the rows match again: row 2 is the third entry.
    QCOMPARE(grid().cell(0, 2), QStringLiteral("Lamarr"));
    grid().setRow(2);
    // Delete on row 2 removes that entry without a box; Personal keeps its second entry and the
    // new one.
    click(main().DeleteRecordButton);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(serverBook(1).entries.size(), std::size_t(2));
    QCOMPARE(serverBook(1).entries[0].displayName, std::string("Turing"));
    QCOMPARE(serverBook(1).entries[1].displayName, std::string("Murray"));
}

QTEST_MAIN(RecordDialogTest)
#include "RecordDialogTest.moc"
