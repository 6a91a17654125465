#pragma once

// Complete, so that users of the window reach the drop-down as a QComboBox.
#include "controls/DropDownComboBox.h"

#include "automation/Variant.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace addressbook {

class Program;
class PushButton;
class StringGrid;
class ClickPanel;

// The main window: the grid of the book on display, the drop-down of the
// account's books and the command buttons. Its creation handler carries out
// the whole start-up; every command calls the server through the automation
// layer, one call per step.
class TAddressBookPelgarMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TAddressBookPelgarMainForm(Program &program);
    ~TAddressBookPelgarMainForm() override;

    // Controls, in declaration order.
    StringGrid *DisplayStringGrid;
    PushButton *ExitButton;
    PushButton *AddFieldButton;
    PushButton *DeleteFieldButton;
    PushButton *AddAddressBookButton;
    PushButton *DeleteAddressBookButton;
    QLabel *ViewingLabel;
    QLabel *AddressBookLabel;
    DropDownComboBox *AddressBookComboBox;
    PushButton *AddRecordButton;
    PushButton *DeleteRecordButton;
    QGroupBox *SelectAddressBookGroupBox;
    QGroupBox *AddressBookGroupBox;
    QGroupBox *RecordGroupBox;
    QGroupBox *FieldGroupBox;
    QTextEdit *Memo1;
    QLineEdit *NumRecordsEdit;
    ClickPanel *TestPanel;
    PushButton *HelpButton;
    PushButton *RefreshButton;
    PushButton *EditRecordButton;
    PushButton *ListFieldsButton;

    // Event handlers. Each may throw automation::Error; the wiring runs them
    // through the program's command gate, which reports what escapes.
    void ExitButtonClick();
    void AddressBookComboBoxChange();
    void FormCreate();
    void HelpButtonClick();
    void RefreshButtonClick();

    // Book commands (BookCommands.cpp).
    void AddAddressBookButtonClick();
    void DeleteAddressBookButtonClick();
    // Empties the drop-down (text, then list) and lists the name of every
    // book in collection order, raising no change event. Throws the first
    // automation failure; the names read so far stay listed.
    void rebuildBookList();
    // The same, keeping the drop-down's text: the list follows the books
    // another program added or deleted.
    void refillBookList();

    // Record commands (RecordCommands.cpp).
    void AddRecordButtonClick();
    void EditRecordButtonClick();
    void DeleteRecordButtonClick();

    // Field commands (FieldCommands.cpp).
    void AddFieldButtonClick();
    void DeleteFieldButtonClick();
    void ListFieldsButtonClick();
    void TestPanelClick();

    // Rebuilds the grid from the book the drop-down's text names. Throws the
    // first automation failure; what was done before it stays done.
    void RefreshDisplay();

    // The drop-down's text as the program reads it.
    QString comboText() const;

    // The first step of every command that would change the book on
    // display, its entries or their fields: reads CurrentBook.ObjType and,
    // for the system address book, shows notice and returns true. Throws
    // the read's automation failure.
    bool refusesSystemBook(const QString &notice);

    // Why the rows no longer match the entries.
    enum class RowsOutOfDate { RecordDeleted, RefreshIncomplete };

    // Whether grid row r still shows entry r of the book on display. After
    // Delete Record the grid keeps listing the deleted entry until the
    // display is refreshed, so from then on row numbers and entry positions
    // part; and from the moment RefreshDisplay makes another book
    // CurrentBook, the old rows no longer show its entries. Every command
    // that takes the selected row (or any row) as an entry's position asks
    // here first: when the rows no longer match it shows a notice, puts the
    // focus on the refresh button and returns false, and the command does
    // nothing. Only a complete RefreshDisplay makes the rows match again.
    bool rowsMatchEntries();
    // The entry of grid row `row` in entries, a collection the command
    // fetched afresh, through Item(row) by value, when it is the entry the
    // row showed when RefreshDisplay filled it (told by the server's item
    // identity of each entry, noted then, not by the row's text). When it is
    // not, or when Item fails because the book now holds fewer entries than
    // the row's number while the row showed one, another program changed the
    // book under the rows: refreshes the display, selects the row's entry
    // where it now is (if it is still there), shows a notice and returns an
    // empty variant, and the command must change nothing. A server that
    // tells no identity is trusted. Throws any other automation failure, and
    // the refresh's.
    automation::Variant rowsEntry(const automation::Variant &entries, int row);
    // Called by a command that has changed the entries' positions without
    // rebuilding the grid.
    void markRowsOutOfDate(RowsOutOfDate why = RowsOutOfDate::RecordDeleted)
    {
        rowsOutOfDate_ = why;
        rowsMatchEntries_ = false;
    }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void wireEvents();

    Program &program_;
    bool centred_ = false;
    bool rowsMatchEntries_ = true;
    RowsOutOfDate rowsOutOfDate_ = RowsOutOfDate::RecordDeleted;
    // The item identity of the entry each grid row showed when RefreshDisplay
    // filled it (index: the row; 0 for none, or not told).
    std::vector<std::uint64_t> rowEntries_;
};

} // namespace addressbook
