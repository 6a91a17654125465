/*
 * Builds the main window: a grid of one book's entries, a drop-down of book names and buttons
 * whose handlers run through the program's command gate. FormCreate logs into the automation
 * session, fills the drop-down from AddressBooks and shows the first book. RefreshDisplay is the
 * central path. It finds the book the drop-down's text names, makes it CurrentBook, rewrites the
 * grid from its entries and records each row's item identity in rowEntries_. Record commands call
 * rowsMatchEntries and rowsEntry before acting, so that they work on the entry a row showed and
 * not on one that has moved under it.
 */
#include "AddressMainPelgar.h"

#include "Help.h"
#include "Program.h"
#include "RecordColumns.h"
#include "VariantText.h"
#include "controls/ClickPanel.h"
#include "controls/FixedRowHeight.h"
#include "controls/GroupBox.h"
#include "controls/PushButton.h"
#include "controls/SecondaryWindow.h"
#include "controls/StringGrid.h"
#include "controls/VisibleFocus.h"
#include "services/LayoutFont.h"
#include "services/MessageBoxes.h"
#include "services/WaitCursor.h"
#include "services/WalkProgress.h"

#include "automation/Error.h"
#include "automation/Runtime.h"
#include "automation/Text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTextEdit>

// The window resources live in a static library, so they are registered by
// hand (outside any namespace, as the macro needs).
static void registerWindowResources()
{
    Q_INIT_RESOURCE(windows);
}

namespace addressbook {

using automation::Variant;

namespace {

// The window's background and TestPanel's face both use this colour.
const QColor Silver(192, 192, 192);

PushButton *makeButton(QWidget *parent, const QString &caption, int left, int top, int width, int height)
{
    auto *button = new PushButton(caption, parent);
    button->setGeometry(left, top, width, height);
    return button;
}

GroupBox *makeFrame(QWidget *parent, const QString &caption, int left, int top, int width, int height)
{
    auto *frame = new GroupBox(caption, parent);
    frame->setGeometry(left, top, width, height);
    return frame;
}

// Memo1's background takes this colour.
QColor menuColour()
{
    return QApplication::palette("QMenu").color(QPalette::Window);
}

} // namespace

// There is no maximise hint, which fits the fixed size set below.
TAddressBookPelgarMainForm::TAddressBookPelgarMainForm(Program &program)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      program_(program)
{
    setObjectName(QStringLiteral("AddressBookPelgarMainForm"));
    setWindowTitle(QStringLiteral("Address Book 1 -- Add/Delete Field Example"));
    // Every control sits at absolute coordinates, so the window cannot be resized.
    setFixedSize(498, 507);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette background = palette();
    background.setColor(QPalette::Window, Silver);
    setPalette(background);
    setAutoFillBackground(true);
    // A PNG: Qt reads it without the SVG image plugin.
    registerWindowResources();
    setWindowIcon(QIcon(QStringLiteral(":/icons/addresspelgar.png")));
    createControls();
    wireEvents();
}

TAddressBookPelgarMainForm::~TAddressBookPelgarMainForm() = default;

void TAddressBookPelgarMainForm::createControls()
{
    const QFont labelFont = layoutFont(QStringLiteral("MS Sans Serif"), 16);

    ViewingLabel = new QLabel(QStringLiteral("Currently Viewing:"), this);
    ViewingLabel->setFont(labelFont);
    ViewingLabel->move(121, 12);
    ViewingLabel->adjustSize();

    AddressBookLabel = new QLabel(this);
    AddressBookLabel->setFont(labelFont);
    // The width of 4 is only a starting width; each setText is followed by adjustSize. Plain text
    // makes a book name that looks like markup show literally.
    AddressBookLabel->setGeometry(253, 12, 4, 20);
    AddressBookLabel->setTextFormat(Qt::PlainText);

    FieldGroupBox = makeFrame(this, QStringLiteral("Field"), 360, 324, 117, 129);
    RecordGroupBox = makeFrame(this, QStringLiteral("Record"), 224, 324, 117, 173);

    Memo1 = new QTextEdit(RecordGroupBox);
    // The height of 13, the zero margins and the absent scroll bars together leave room for
    // exactly one caption line.
    Memo1->setGeometry(6, 124, 105, 13);
    Memo1->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(0);
    Memo1->setLineWrapMode(QTextEdit::NoWrap); // one caption line, even where the font runs wider
    Memo1->setPlainText(QStringLiteral("Address Book Entries:"));
    Memo1->setAlignment(Qt::AlignCenter);
    Memo1->setFocusPolicy(Qt::ClickFocus);
    QPalette memoColours = Memo1->palette();
    memoColours.setColor(QPalette::Base, menuColour());
    memoColours.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(memoColours);

    // Read-only, so nothing can be typed; no length cap, so a count of five
    // or more digits is shown whole.
    NumRecordsEdit = new QLineEdit(QStringLiteral("0000"), RecordGroupBox);
    // The initial "0000" is replaced by the entry count on each complete refresh.
    NumRecordsEdit->setGeometry(43, 144, 31, 21);
    NumRecordsEdit->setReadOnly(true);
    NumRecordsEdit->setFocusPolicy(Qt::ClickFocus);

    AddressBookGroupBox = makeFrame(this, QStringLiteral("Address Book"), 20, 324, 185, 173);
    SelectAddressBookGroupBox = makeFrame(this, QStringLiteral("Select Address Book"), 28, 420, 169, 61);

    DisplayStringGrid = new StringGrid(this);
    DisplayStringGrid->setObjectName(QStringLiteral("DisplayStringGrid"));
    DisplayStringGrid->setGeometry(12, 40, 473, 273);
    DisplayStringGrid->setDefaultColWidth(75);
    // Widths are set for five columns up front. The fifth is for the Test Field column, which
    // RefreshDisplay adds only when an entry carries that field.
    const int widths[] = {75, 75, 75, 75, 158};
    for (int col = 0; col < 5; ++col)
        DisplayStringGrid->setColWidth(col, widths[col]);

    ExitButton = makeButton(this, QStringLiteral("Exit"), 424, 464, 49, 29);
    AddFieldButton = makeButton(this, QStringLiteral("Add Field"), 376, 344, 85, 25);
    DeleteFieldButton = makeButton(this, QStringLiteral("Delete Field"), 375, 380, 86, 25);
    AddAddressBookButton = makeButton(this, QStringLiteral("Add Address Book"), 40, 344, 145, 25);
    DeleteAddressBookButton = makeButton(this, QStringLiteral("Delete Address Book"), 40, 384, 145, 25);

    AddressBookComboBox = new DropDownComboBox(this);
    AddressBookComboBox->setGeometry(40, 446, 145, 21);
    // The 13-pixel rows and uniform item sizes let the list view skip measuring each book name.
    AddressBookComboBox->setItemDelegate(new FixedRowHeight(13, AddressBookComboBox));
    if (auto *list = qobject_cast<QListView *>(AddressBookComboBox->view()))
        list->setUniformItemSizes(true);

    AddRecordButton = makeButton(this, QStringLiteral("Add Record"), 240, 344, 85, 25);
    DeleteRecordButton = makeButton(this, QStringLiteral("Delete Record"), 240, 416, 85, 25);

    TestPanel = new ClickPanel(this);
    TestPanel->setGeometry(-4, 0, 113, 37);
    QPalette face = TestPanel->palette();
    // The button face of the classic scheme is the window's silver: the panel stays unmarked.
    face.setColor(QPalette::Window, Silver);
    TestPanel->setPalette(face);

    HelpButton = makeButton(this, QStringLiteral("Help"), 364, 464, 49, 29);

    RefreshButton = makeButton(this, QStringLiteral("Click here to refresh the display"), 52, 148, 393, 69);
    RefreshButton->setFont(layoutFont(QStringLiteral("Times New Roman"), 27, true, true));
    QPalette black = RefreshButton->palette();
    black.setColor(QPalette::ButtonText, Qt::black);
    RefreshButton->setPalette(black);
    // The button starts hidden. RefreshButtonClick hides it again after a refresh, and
    // rowsMatchEntries moves the focus to it only while it is showing.
    RefreshButton->hide();

    EditRecordButton = makeButton(this, QStringLiteral("Edit Record"), 240, 380, 85, 25);
    ListFieldsButton = makeButton(this, QStringLiteral("List Fields"), 376, 420, 85, 25);

    // Stable names for tests and accessibility.
    const std::pair<QWidget *, const char *> names[] = {
        {ExitButton, "ExitButton"},
        {AddFieldButton, "AddFieldButton"},
        {DeleteFieldButton, "DeleteFieldButton"},
        {AddAddressBookButton, "AddAddressBookButton"},
        {DeleteAddressBookButton, "DeleteAddressBookButton"},
        {ViewingLabel, "ViewingLabel"},
        {AddressBookLabel, "AddressBookLabel"},
        {AddressBookComboBox, "AddressBookComboBox"},
        {AddRecordButton, "AddRecordButton"},
        {DeleteRecordButton, "DeleteRecordButton"},
        {SelectAddressBookGroupBox, "SelectAddressBookGroupBox"},
        {AddressBookGroupBox, "AddressBookGroupBox"},
        {RecordGroupBox, "RecordGroupBox"},
        {FieldGroupBox, "FieldGroupBox"},
        {Memo1, "Memo1"},
        {NumRecordsEdit, "NumRecordsEdit"},
        {TestPanel, "TestPanel"},
        {HelpButton, "HelpButton"},
        {RefreshButton, "RefreshButton"},
        {EditRecordButton, "EditRecordButton"},
        {ListFieldsButton, "ListFieldsButton"},
    };
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    // Tab order: the grid, then the buttons and the drop-down as laid out.
    QWidget *tabOrder[] = {DisplayStringGrid, AddAddressBookButton, DeleteAddressBookButton,
                           AddressBookComboBox, AddRecordButton,     EditRecordButton,
                           DeleteRecordButton,  AddFieldButton,      DeleteFieldButton,
                           ListFieldsButton,    HelpButton,          ExitButton,
                           RefreshButton};
    // Chains each widget to the next, so the focus moves through the array's order.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TAddressBookPelgarMainForm::wireEvents()
{
    using Form = TAddressBookPelgarMainForm;
    // Wraps a handler in the program's command gate, which reports what the handler throws.
    const auto command = [this](void (Form::*handler)()) { return program_.commands.slot(this, handler); };

    const std::pair<QAbstractButton *, void (Form::*)()> clicks[] = {
        {ExitButton, &Form::ExitButtonClick},
        {RefreshButton, &Form::RefreshButtonClick},
        {HelpButton, &Form::HelpButtonClick},
        {AddAddressBookButton, &Form::AddAddressBookButtonClick},
        {DeleteAddressBookButton, &Form::DeleteAddressBookButtonClick},
        {AddRecordButton, &Form::AddRecordButtonClick},
        {EditRecordButton, &Form::EditRecordButtonClick},
        {DeleteRecordButton, &Form::DeleteRecordButtonClick},
        {AddFieldButton, &Form::AddFieldButtonClick},
        {DeleteFieldButton, &Form::DeleteFieldButtonClick},
        {ListFieldsButton, &Form::ListFieldsButtonClick},
    };
    for (const auto &[button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this, command(handler));
    // The panel's clicks go through the same gate as the buttons.
    connect(TestPanel, &ClickPanel::clicked, this, command(&Form::TestPanelClick));

    // Only the user's typing and picking change the book on display; the
    // program's own changes to the drop-down raise no change.
    connect(AddressBookComboBox, &DropDownComboBox::changed, this, command(&Form::AddressBookComboBoxChange));
}

QString TAddressBookPelgarMainForm::comboText() const
{
    return AddressBookComboBox->text();
}

void TAddressBookPelgarMainForm::FormCreate()
{
    ProgramState &state = program_.state;

    // Headers go on row 0 for the fixed columns only. The Test Field header is written by
    // RefreshDisplay when it widens the grid.
    for (int col = 0; col < FixedColumnCount; ++col)
        DisplayStringGrid->setCell(col, 0, QString::fromLatin1(RecordColumns[col].header));

    // Automation must be initialised before the session object is created.
    automation::initialize();

    state.Session = automation::createObject(SessionProgId);

    try {
        // Any std::exception from Login counts as a failed login. The program is then terminated
        // and nothing below runs against the session.
        state.Session.invoke("Login", {Variant::omitted()});
    } catch (const std::exception &) {
        MessageBoxes::typed(MessageBoxes::Type::Error, QStringLiteral("Unable to login!"));
        program_.terminate();
        return;
    }

    // Each object is read from the one before it, so Account must be assigned before AddressBooks.
    automation::assignGet(state.Account, state.Session, "RootAccount");
    automation::assignGet(state.AddressBooks, state.Account, "AddressBooks");

    const int n = asInteger(state.AddressBooks.get("Count"));
    for (int i = 1; i <= n; ++i) {
        const Variant book = state.AddressBooks.call("Item", {Variant(i)});
        AddressBookComboBox->appendItem(asText(book.get("Name")));
    }

    // The drop-down's text is set to the first book's name, and that name decides which book
    // RefreshDisplay shows.
    const Variant first = state.AddressBooks.call("Item", {Variant(1)});
    AddressBookComboBox->setText(asText(first.get("Name")));

    RefreshDisplay();

    // The label is set again here even though RefreshDisplay also sets it when it finds the book.
    AddressBookLabel->setText(comboText());
    AddressBookLabel->adjustSize();
}

void TAddressBookPelgarMainForm::ExitButtonClick()
{
    ProgramState &state = program_.state;
    // These objects are cleared before endAutomation runs, because nothing may outlive the end of
    // automation use.
    state.CurrentBook.clear();
    state.AddressBooks.clear();
    state.Entries.clear();
    // Session, Account and the record dialog's fields are released with the
    // rest before automation use ends, never after.
    program_.endAutomation();
    close();
}

void TAddressBookPelgarMainForm::AddressBookComboBoxChange()
{
    // Only the user's typing or picking reaches here; the program's own changes to the drop-down
    // raise no change.
    RefreshDisplay();
}

void TAddressBookPelgarMainForm::RefreshButtonClick()
{
    // If the refresh throws, the hide does not run and the button stays visible.
    RefreshDisplay();
    RefreshButton->hide();
}

void TAddressBookPelgarMainForm::HelpButtonClick()
{
    program_.HelpForm->showWindow();
}

bool TAddressBookPelgarMainForm::refusesSystemBook(const QString &notice)
{
    // Reads ObjType from CurrentBook, which only RefreshDisplay assigns; a book of
    // SystemBookObjType gets the notice and a true result.
    if (asInteger(program_.state.CurrentBook.get("ObjType")) != SystemBookObjType)
        return false;
    MessageBoxes::notice(notice);
    return true;
}

bool TAddressBookPelgarMainForm::rowsMatchEntries()
{
    // A complete refresh has been done and nothing has marked the rows out of date since.
    if (rowsMatchEntries_)
        return true;
    // The notice names the reason the rows were marked out of date: a deleted record or an
    // incomplete refresh.
    if (rowsOutOfDate_ == RowsOutOfDate::RecordDeleted)
        MessageBoxes::notice(QStringLiteral("A record has been deleted since the display was last refreshed, so "
                                            "the rows no longer match the address book. Refresh the display, then "
                                            "try again."));
    else
        MessageBoxes::notice(QStringLiteral("The display could not be refreshed completely, so the rows do not "
                                            "match the address book. Refresh the display, then try again."));
    if (RefreshButton->isVisible())
        moveFocusVisibly(*RefreshButton);
    return false;
}

Variant TAddressBookPelgarMainForm::rowsEntry(const Variant &entries, int row)
{
    // The identity recorded for this row at the last refresh, or 0 when none was recorded. For
    // example, with rowEntries_ of size 5, row 3 gives rowEntries_[3], while row -1 or row 7 gives
    // 0.
    const std::uint64_t shown = row >= 0 && std::size_t(row) < rowEntries_.size() ? rowEntries_[std::size_t(row)] : 0;
    Variant entry;
    try {
        // Grid rows count from 1 below the header, the same as the collection's items, so the row
        // number is used as the item index.
        entry = entries.call("Item", {Variant(row)});
    } catch (const automation::Error &) {
        // Only a book that lost entries under the row makes the row's
        // number miss; any other failure is the server's to report.
        bool shrunk = false;
        // The count is checked only when the row had a known identity. For example, a failing
        // fetch of row 5 from a book now holding 3 entries counts as shrunk and falls through to
        // the refresh and notice. Any other failure is rethrown.
        if (shown != 0) {
            try {
                shrunk = asInteger(entries.get("Count")) < row;
            } catch (const automation::Error &) {
            }
        }
        if (!shrunk)
            throw;
    }
    if (entry.isObject()) {
        const std::uint64_t fetched = entry.itemIdentity();
        // The entry is accepted when the identities match, or when either identity is 0 and there
        // is nothing to compare.
        if (shown == 0 || fetched == 0 || fetched == shown)
            return entry;
        // On a mismatch the entry is cleared, so it reaches the refresh path as an empty Variant.
        entry.clear();
    }
    // The refresh rebuilds rowEntries_. The loop below then searches it from index 1, skipping the
    // header's slot.
    RefreshDisplay();
    // The entry the user picked stays picked where it still is, so that
    // pressing the command again acts on it, not on its neighbour.
    for (std::size_t r = 1; shown != 0 && r < rowEntries_.size(); ++r) {
        if (rowEntries_[r] == shown) {
            DisplayStringGrid->setRow(int(r));
            break;
        }
    }
    MessageBoxes::notice(QStringLiteral("The address book was changed by another program since the display was "
                                        "last refreshed, so the selected row no longer showed its record. Nothing "
                                        "was changed; the display has been refreshed."));
    // An empty result tells the caller there is no entry; the record dialog then stays hidden.
    return Variant();
}

void TAddressBookPelgarMainForm::RefreshDisplay()
{
    ProgramState &state = program_.state;
    StringGrid &grid = *DisplayStringGrid;
    // Walking a big book takes seconds.
    const WaitCursor wait;

    // The grid drops back to the fixed columns and is widened again only if some entry carries
    // Test Field.
    grid.setColCount(FixedColumnCount);

    // The book the drop-down's text names, exactly, first match wins.
    // The drop-down's list lost touch with the books when a name read here
    // or their number differs from it: another program added or deleted
    // books.
    std::int32_t position = 0;
    bool found = false;
    bool listDiffers = false;
    const int books = asInteger(state.AddressBooks.get("Count"));
    // When no name matches, position ends at books + 1. For example, with 3 books and no match,
    // the loop leaves position at 4 and found false.
    for (position = 1; position <= books; ++position) {
        const Variant book = state.AddressBooks.call("Item", {Variant(position)});
        const QString name = asText(book.get("Name"));
        // A mismatch is flagged when the drop-down holds fewer items than this position or when
        // its item at this position carries a different name.
        if (position > AddressBookComboBox->count() || AddressBookComboBox->itemText(position - 1) != name)
            listDiffers = true;
        // The match is exact and case-sensitive, and the first match wins.
        if (name == comboText()) {
            found = true;
            break;
        }
    }
    // The count is read again because a book may have been deleted during the walk. The check
    // below also rejects a position past the new count.
    const int booksNow = asInteger(state.AddressBooks.get("Count"));
    // refillBookList runs whether or not the named book was found.
    if (listDiffers || booksNow != AddressBookComboBox->count())
        refillBookList();
    // If the book is not found, the grid, the label and rowsMatchEntries_ are all left as they
    // were.
    if (!found || position > booksNow)
        return;

    AddressBookLabel->setText(comboText());
    AddressBookLabel->adjustSize();

    // From here until the walk is done the grid's rows are not the entries
    // of CurrentBook: a failure on the way leaves them unmatched.
    markRowsOutOfDate(RowsOutOfDate::RefreshIncomplete);
    // CurrentBook and Entries change only after the rows have been marked out of date, so a
    // failure on the way leaves the record commands refusing.
    automation::assignCall(state.CurrentBook, state.AddressBooks, "Item", {Variant::byRef(position)});
    automation::assignGet(state.Entries, state.CurrentBook, "AddressBookEntries");

    rowEntries_.clear();
    if (asInteger(state.Entries.get("Count")) == 0) {
        // An empty book shows a header row and one blank row. Both identities are 0, so rowsEntry
        // cannot compare identities for the blank row.
        rowEntries_.assign(2, 0);
        grid.setRowCount(2);
        for (int col = 0; col <= TestFieldColumn; ++col)
            grid.setCell(col, 1, QString());
    } else {
        // One grid row is added for the header. For example, 3 entries give 4 grid rows and a
        // rowEntries_ of size 4 whose slot 0 goes unused.
        grid.setRowCount(asInteger(state.Entries.get("Count")) + 1);
        const int rows = asInteger(state.Entries.get("Count"));
        rowEntries_.assign(std::size_t(std::max(rows, 0)) + 1, 0);
        // A book of many thousands of entries takes seconds: past half a
        // second its progress shows, and the windows stay painted.
        WalkProgress progress(this, QStringLiteral("RefreshProgress"),
                              QStringLiteral("Reading the entries of \"%1\"...").arg(comboText()), rows);
        for (int row = 1; row <= rows; ++row) {
            progress.step();
            for (int col = 0; col <= TestFieldColumn; ++col)
                grid.setCellUtf8(col, row, {});
            const Variant entry = state.Entries.call("Item", {Variant(row)});
            // The identity is recorded before the fields are read; rowsEntry later compares
            // against it.
            rowEntries_[std::size_t(row)] = entry.itemIdentity();
            const Variant fields = entry.get("Fields");
            const int fieldCount = asInteger(fields.get("Count"));
            for (int j = 1; j <= fieldCount; ++j) {
                for (int col = 0; col <= TestFieldColumn; ++col) {
                    const std::string name = automation::toText(fields.call("Item", {Variant(j)}).get("Name"));
                    // Field names match the column names regardless of ASCII case. Fields with no
                    // matching column are not shown.
                    if (!automation::equalsIgnoreAsciiCase(name, RecordColumns[col].fieldName))
                        continue;
                    // The first Test Field value found widens the grid and writes its header;
                    // later rows find the grid already widened.
                    if (col == TestFieldColumn && grid.colCount() == FixedColumnCount) {
                        grid.setColCount(FixedColumnCount + 1);
                        grid.setCell(TestFieldColumn, 0, QString::fromLatin1(RecordColumns[col].header));
                    }
                    grid.setCellUtf8(col, row, automation::toText(fields.call("Item", {Variant(j)}).get("Value")));
                }
            }
        }
    }

    NumRecordsEdit->setText(asText(state.Entries.get("Count")));
    // Moving the cursor to position 0 keeps the leading digits of a long count in view.
    NumRecordsEdit->setCursorPosition(0);
    // The flag is set only after the whole walk has finished; a throw before this point leaves the
    // rows marked out of date.
    rowsMatchEntries_ = true;
}

void TAddressBookPelgarMainForm::showEvent(QShowEvent *event)
{
    // The window is centred on its first showing only, so a position the user chose survives
    // hiding and showing again.
    if (!centred_) {
        centred_ = true;
        centreOnScreen(*this);
    }
    QWidget::showEvent(event);
}

// The main window's closing ends the program with all its windows.
void TAddressBookPelgarMainForm::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Quitting ends the event loop, which takes the secondary windows down with this one.
    QCoreApplication::quit();
}

} // namespace addressbook
