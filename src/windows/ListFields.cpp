/*
 * Builds the field list dialog and fills it for the main window's selected row. The constructor
 * places every control at a fixed position in a fixed-size window. FormShow reads the selected
 * row's entry through the main window and sets stayHidden_ when the entry is gone. The next
 * setVisible(true) sees that flag, clears it and drops the request, so a failed fill never shows
 * the dialog.
 */
#include "ListFields.h"

#include "AddressMainPelgar.h"
#include "Program.h"
#include "VariantText.h"
#include "controls/FixedRowHeight.h"
#include "controls/PushButton.h"
#include "controls/StringGrid.h"
#include "services/LayoutFont.h"

#include "automation/Conversions.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QTextEdit>

#include <utility>

namespace addressbook {

using automation::Variant;

namespace {

// A widget takes its palette whole, so this copies the current one, changes the one role and sets
// it back; every other role keeps its value.
void setTextColour(QWidget &widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

} // namespace

TListFieldsForm::TListFieldsForm(Program &program)
    : SecondaryWindow(Placement::CentreOnFirstShow), program_(program)
{
    setObjectName(QStringLiteral("ListFieldsForm"));
    // CustomizeWindowHint with only the title hint drops the system menu and the minimise,
    // maximise and close buttons from the frame.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("List of fields in Address Book"));
    // Every control below has absolute geometry inside this 244 by 258 area; changing the size
    // means moving them by hand.
    setFixedSize(244, 258);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));

    // A caption in a memo's clothes: the user may click in and type, and
    // nothing reads it.
    Memo2 = new QTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(25, 176, 157, 33);
    Memo2->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 13));
    Memo2->setFrameStyle(QFrame::NoFrame);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->document()->setDocumentMargin(0);
    Memo2->setLineWrapMode(QTextEdit::NoWrap); // the two lines as given, where the font runs wider
    Memo2->setAcceptRichText(false);
    Memo2->setTabChangesFocus(true); // as the classic memo without WantTabs
    Memo2->setPlainText(QStringLiteral("Fields associated with\n this Addres Book Entry:"));
    // Centring applies to the selected paragraphs, so both lines are selected first; the new
    // cursor at the document's start then drops the selection.
    Memo2->selectAll();
    Memo2->setAlignment(Qt::AlignCenter);
    Memo2->setTextCursor(QTextCursor(Memo2->document()));
    Memo2->setFocusPolicy(Qt::ClickFocus);
    // The background takes the menu palette's window colour instead of the edit's base colour.
    setTextColour(*Memo2, QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    setTextColour(*Memo2, QPalette::Text, Qt::black);

    // "00" stands until the first FormShow, which clears it before the count is written.
    FieldsEdit = new QLineEdit(QStringLiteral("00"), this);
    FieldsEdit->setObjectName(QStringLiteral("FieldsEdit"));
    FieldsEdit->setGeometry(190, 178, 29, 32);
    FieldsEdit->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 19));
    FieldsEdit->setReadOnly(true);
    FieldsEdit->setFocusPolicy(Qt::ClickFocus);
    setTextColour(*FieldsEdit, QPalette::Text, Qt::black);

    CloseButton = new PushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(84, 224, 75, 25);

    FieldsListBox = new QListWidget(this);
    FieldsListBox->setObjectName(QStringLiteral("FieldsListBox"));
    FieldsListBox->setGeometry(13, 12, 217, 149);
    FieldsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    FieldsListBox->setSortingEnabled(false);
    FieldsListBox->setUniformItemSizes(true);
    // Each row is 13 pixels high, whatever the font's line height.
    FieldsListBox->setItemDelegate(new FixedRowHeight(13, FieldsListBox));
    FieldsListBox->setTextElideMode(Qt::ElideNone); // a long line is cut at the edge
    FieldsListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FieldsListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FieldsListBox->setFocusPolicy(Qt::StrongFocus);

    // Tab walks Close and the list; the memo and the count take no tab stop.
    setTabOrder(CloseButton, FieldsListBox);

    // The click runs through the program's command gate rather than straight into the handler.
    connect(CloseButton, &QPushButton::clicked, this, program_.commands.slot(this, &TListFieldsForm::CloseButtonClick));
}

void TListFieldsForm::CloseButtonClick()
{
    close(); // hides: the window lives until the program ends
}

void TListFieldsForm::FormShow()
{
    // Both are emptied before any read, so a failure partway leaves only the lines added before it
    // and no count.
    FieldsListBox->clear();
    FieldsEdit->clear();

    const ProgramState &state = program_.state;
    const int selectedRow = program_.AddressBookPelgarMainForm->DisplayStringGrid->row();

    const Variant entries = state.CurrentBook.get("AddressBookEntries");
    const Variant entry = program_.AddressBookPelgarMainForm->rowsEntry(entries, selectedRow);
    // The early return leaves the list and count empty and arms stayHidden_ for the coming show
    // request.
    if (entry.isEmpty()) {
        stayHidden_ = true;
        return;
    }
    const Variant fields = entry.get("Fields");
    const int count = asInteger(fields.get("Count"));
    // Items are numbered from 1 to Count inclusive; a Count of 0 or less adds nothing. With Count
    // 3, Item(1), Item(2) and Item(3) each give one line.
    for (int i = 1; i <= count; ++i) {
        // Item is called once for the name and once more for the value; a field named Phone
        // holding 555 becomes "Phone = 555".
        Variant line = automation::concat(fields.call("Item", {Variant(i)}).get("Name"), Variant(" = "));
        line = automation::concat(line, fields.call("Item", {Variant(i)}).get("Value"));
        FieldsListBox->addItem(asText(line));
    }
    // The number shown is the list's own line count, which matches Count only when every field was
    // added.
    FieldsEdit->setText(QString::number(FieldsListBox->count()));
}

void TListFieldsForm::setVisible(bool visible)
{
    // std::exchange hands back the old flag and clears it, so exactly one show request is dropped;
    // a hide request skips the exchange and leaves the flag as it was.
    if (visible && std::exchange(stayHidden_, false))
        return;
    SecondaryWindow::setVisible(visible);
}

// Close has the focus whenever the dialog opens.
void TListFieldsForm::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, such as a restore from minimised; only
    // showings the program asks for move the focus to Close.
    if (!event->spontaneous())
        CloseButton->setFocus();
    SecondaryWindow::showEvent(event);
}

} // namespace addressbook
