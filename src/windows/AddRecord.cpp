#include "AddRecord.h"

#include "AddressMainPelgar.h"
#include "Program.h"
#include "RecordColumns.h"
#include "VariantText.h"
#include "controls/KeyPress.h"
#include "controls/PushButton.h"
#include "controls/StringGrid.h"
#include "controls/VisibleFocus.h"
#include "services/LayoutFont.h"
#include "services/MessageBoxes.h"

#include "automation/Text.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

#include <limits>
#include <utility>

namespace addressbook {

using automation::Variant;

namespace {

using Form = TAddRecordForm;

// One row per record column, in binding order: the box that holds the
// column's field and the label beside it. The field names are the record
// columns' (RecordColumns.h).
struct Binding {
    QLineEdit *Form::*edit;
    const char *editName;
    QLabel *Form::*label;
    const char *labelName;
    const char *caption;
    int labelWidth;
};

constexpr Binding Bindings[] = {
    {&Form::LastNameEdit, "LastNameEdit", &Form::Label1, "Label1", "Last Name:", 68},
    {&Form::FirstNameEdit, "FirstNameEdit", &Form::Label2, "Label2", "First Name:", 68},
    {&Form::PhoneEdit, "PhoneEdit", &Form::Label3, "Label3", "Phone:", 42},
    {&Form::UserIDEdit, "UserIDEdit", &Form::Label4, "Label4", "User ID:", 48},
    {&Form::EMailEdit, "EMailEdit", &Form::Label5, "Label5", "E-Mail:", 41},
    {&Form::TestFieldEdit, "TestFieldEdit", &Form::Label6, "Label6", "Test Field:", 63},
};
static_assert(std::size(Bindings) == RecordColumns.size());

constexpr int RowPitch = 28;
constexpr std::int32_t FieldType = 1;

const char *const MissingLastName = "You MUST enter a Last Name before this record can be created or updated.";

// Without the characters of code 32 and below (blanks and control
// characters) at either end.
QString trimmedOfControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text[first].unicode() <= 32)
        ++first;
    while (end > first && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(first, end - first);
}

} // namespace

TAddRecordForm::TAddRecordForm(Program &program)
    : SecondaryWindow(Placement::CentreOnFirstShow), program_(program)
{
    setObjectName(QStringLiteral("AddRecordForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Add/Edit Record"));
    setFixedSize(224, 230);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));

    const QFont labelFont = layoutFont(QStringLiteral("MS Sans Serif"), 13);
    for (std::size_t i = 0; i < std::size(Bindings); ++i) {
        const Binding &binding = Bindings[i];
        const int offset = RowPitch * int(i);

        QLabel *label = new QLabel(QString::fromLatin1(binding.caption), this);
        label->setObjectName(QString::fromLatin1(binding.labelName));
        label->setFont(labelFont);
        QPalette black = label->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(black);
        label->setGeometry(12, 14 + offset, binding.labelWidth, 16);
        this->*binding.label = label;

        QLineEdit *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(binding.editName));
        edit->setGeometry(88, 12 + offset, 121, 21);
        edit->setMaxLength(std::numeric_limits<int>::max());
        this->*binding.edit = edit;
    }

    AddButton = new PushButton(QStringLiteral("Add"), this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    AddButton->setGeometry(28, 192, 75, 25);
    CancelButton = new PushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(120, 192, 75, 25);

    // Tab order and Enter: down the boxes, then the action button. Enter
    // only moves the focus; the focused button takes a further Enter.
    for (std::size_t i = 0; i < std::size(Bindings); ++i) {
        QLineEdit *edit = this->*Bindings[i].edit;
        QWidget *next = i + 1 < std::size(Bindings) ? static_cast<QWidget *>(this->*Bindings[i + 1].edit) : AddButton;
        setTabOrder(edit, next);
        enterMovesFocus(*edit, *next);
    }
    setTabOrder(AddButton, CancelButton);

    connect(AddButton, &QPushButton::clicked, this, program_.commands.slot(this, &TAddRecordForm::AddButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, program_.commands.slot(this, &TAddRecordForm::CancelButtonClick));
}

QLineEdit *TAddRecordForm::box(int binding) const
{
    return this->*Bindings[binding].edit;
}

void TAddRecordForm::FormShow()
{
    adding_ = program_.state.AddingRecord;
    LastNameEdit->setFocus();
    for (int i = 0; i < int(std::size(Bindings)); ++i)
        box(i)->clear();
    if (adding_) {
        AddButton->setText(QStringLiteral("Add"));
        return;
    }
    loadSelectedEntry();
}

void TAddRecordForm::loadSelectedEntry()
{
    ProgramState &state = program_.state;
    TAddressBookPelgarMainForm &main = *program_.AddressBookPelgarMainForm;
    // RecordFields is empty while the dialog is hidden; it stays so unless
    // the entry loads completely.
    if (!main.rowsMatchEntries())
        return;

    const Variant entries = state.CurrentBook.get("AddressBookEntries");
    const Variant entry = main.rowsEntry(entries, main.DisplayStringGrid->row());
    if (entry.isEmpty()) {
        stayHidden_ = true;
        return;
    }
    automation::assignGet(state.RecordFields, entry, "Fields");
    AddButton->setText(QStringLiteral("Update"));
    try {
        const int n = asInteger(state.RecordFields.get("Count"));
        for (int i = 1; i <= n; ++i) {
            for (int b = 0; b < int(RecordColumns.size()); ++b) {
                const std::string name = automation::toText(state.RecordFields.call("Item", {Variant(i)}).get("Name"));
                if (automation::equalsIgnoreAsciiCase(name, RecordColumns[b].fieldName)) {
                    box(b)->setText(asText(state.RecordFields.call("Item", {Variant(i)}).get("Value")));
                    box(b)->setCursorPosition(0); // the start of a long value, as typed ones begin
                }
            }
        }
    } catch (...) {
        // Boxes left blank by the failure must not be written over the
        // entry's values.
        state.RecordFields.clear();
        throw;
    }
}

void TAddRecordForm::AddButtonClick()
{
    ProgramState &state = program_.state;

    LastNameEdit->setText(trimmedOfControls(LastNameEdit->text()));
    if (LastNameEdit->text().isEmpty()) {
        MessageBoxes::typed(MessageBoxes::Type::Error, QString::fromLatin1(MissingLastName));
        moveFocusVisibly(*LastNameEdit);
        return;
    }

    if (adding_) {
        if (!addEntry())
            return;
    } else if (state.RecordFields.isEmpty()) {
        MessageBoxes::typed(MessageBoxes::Type::Error,
                            QStringLiteral("This record could not be loaded, so it cannot be updated. Press "
                                           "Cancel, refresh the display and open the record again."));
        return;
    }

    // Every box is written, empty ones as empty strings, so the entry ends
    // with all six fields.
    for (int b = 0; b < int(RecordColumns.size()); ++b) {
        const std::string_view fieldName = RecordColumns[b].fieldName;
        std::int32_t index = FindField(fieldName);
        if (index > 0) {
            state.RecordFields.call("Item", {Variant::byRef(index)}).put("Value", asVariant(box(b)->text()));
            continue;
        }
        if (b == TestFieldColumn)
            defineTestField();
        state.RecordFields.invoke("Add", {Variant(fieldName), Variant(FieldType), asVariant(box(b)->text())});
    }

    program_.AddressBookPelgarMainForm->RefreshDisplay();
    close();
}

bool TAddRecordForm::addEntry()
{
    ProgramState &state = program_.state;
    const QString lastName = LastNameEdit->text();

    // The new entry is told apart by position, not by name alone: an
    // earlier entry may bear the same display name (two people of one last
    // name, or an entry left by a press that failed). The entry this Add
    // created is the one of that name among those past the old count, only
    // when it is the one such, and only while it has no fields yet. This
    // relies on the server: AddressBookEntries.Add places the new entry
    // after every entry there was (its position is past the old count) and
    // gives it no fields. A server that sorted new entries in, or filled in
    // fields of its own, would have its new entries refused here.
    const Variant entries = state.CurrentBook.get("AddressBookEntries");
    const int before = asInteger(entries.get("Count"));
    entries.invoke("Add", {asVariant(lastName)});
    const int after = asInteger(entries.get("Count"));
    std::int32_t position = 0;
    int matches = 0;
    for (std::int32_t k = std::max(before, 0) + 1; k <= after; ++k) {
        if (asText(entries.call("Item", {Variant(k)}).get("DisplayName")) != lastName)
            continue;
        if (++matches == 1)
            position = k;
    }
    if (matches == 1) {
        const Variant entry = entries.call("Item", {Variant::byRef(position)});
        automation::assignGet(state.RecordFields, entry, "Fields");
        if (asInteger(state.RecordFields.get("Count")) == 0)
            return true;
        state.RecordFields.clear();
    }
    MessageBoxes::typed(MessageBoxes::Type::Error,
                        QStringLiteral("The record \"%1\" was added, but it could not be told apart from the "
                                       "other records of the address book, so its fields were not written. "
                                       "Refresh the display and check the address book before adding the "
                                       "record again.")
                            .arg(lastName));
    return false;
}

void TAddRecordForm::defineTestField()
{
    try {
        program_.state.CurrentBook.get("FieldDefinitions")
            .invoke("Add", {Variant(RecordColumns[TestFieldColumn].fieldName), Variant(FieldType)});
    } catch (const std::exception &) {
        // Passed over without a word: a book that defines the field already
        // refuses, and the entry gets its field all the same.
    }
}

int TAddRecordForm::FindField(std::string_view fieldName)
{
    const Variant &fields = program_.state.RecordFields;
    const int n = asInteger(fields.get("Count"));
    for (int i = 1; i <= n; ++i) {
        if (automation::equalsIgnoreAsciiCase(automation::toText(fields.call("Item", {Variant(i)}).get("Name")),
                                               fieldName))
            return i;
    }
    return 0;
}

void TAddRecordForm::setVisible(bool visible)
{
    if (visible && std::exchange(stayHidden_, false))
        return;
    SecondaryWindow::setVisible(visible);
}

void TAddRecordForm::CancelButtonClick()
{
    close();
}

void TAddRecordForm::FormClose()
{
    program_.state.RecordFields.clear();
}

void TAddRecordForm::closeEvent(QCloseEvent *event)
{
    if (refusesCloseRequest(event))
        return;
    FormClose();
    event->accept();
}

} // namespace addressbook
