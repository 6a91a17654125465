// The main window's field commands: Add Field and Delete Field across the
// book on display, List Fields and the field dump of the selected entry.
#include "AddressMainPelgar.h"

#include "ListFields.h"
#include "Program.h"
#include "RecordColumns.h"
#include "VariantText.h"
#include "controls/StringGrid.h"
#include "services/ApplicationTitle.h"
#include "services/MessageBoxes.h"
#include "services/WaitCursor.h"
#include "services/WalkProgress.h"

#include "automation/Conversions.h"
#include "automation/Error.h"

#include <QApplication>

#include <algorithm>
#include <string>

namespace addressbook {

using automation::Variant;

namespace {

constexpr std::string_view TestFieldName = RecordColumns[TestFieldColumn].fieldName;
constexpr std::int32_t TestFieldType = 1;

} // namespace

// Add Field and Delete Field walk the entries on the server, not the grid's
// rows, so they run while the rows do not match the entries (after Delete
// Record); Add Field then rewrites the column by entry position.
void TAddressBookPelgarMainForm::AddFieldButtonClick()
{
    ProgramState &state = program_.state;
    StringGrid &grid = *DisplayStringGrid;

    if (refusesSystemBook(QStringLiteral("You cannot add a field to the System Address Book!")))
        return;

    WaitCursor wait;
    grid.setColCount(FixedColumnCount + 1);

    const Variant definitions = state.CurrentBook.get("FieldDefinitions");
    try {
        definitions.invoke("Add", {Variant(TestFieldName), Variant(TestFieldType)});
    } catch (const automation::Error &) {
        // Most often the book has the definition already; the fields are
        // added all the same.
    }

    const Variant entries = state.CurrentBook.get("AddressBookEntries");
    const int count = asInteger(entries.get("Count"));

    WalkProgress progress(this, QStringLiteral("FieldProgress"),
                          QStringLiteral("Adding \"Test Field\" to every entry..."), 2 * std::max(count, 0));

    for (int i = 1; i <= count; ++i) {
        const Variant entry = entries.call("Item", {Variant(i)});
        const Variant fields = entry.get("Fields");
        fields.invoke("Add", {Variant(TestFieldName), Variant(TestFieldType), Variant(std::to_string(i))});
        progress.step();
    }

    grid.setCell(TestFieldColumn, 0, QString::fromLatin1(RecordColumns[TestFieldColumn].header));

    // Each entry's newest field is its last one, so the column shows what
    // was just added. The column is written by entry position; when another
    // program changed the book since the grid was filled, its rows show
    // other entries than those positions, and the display is refreshed
    // after the column is written.
    const int rows = asInteger(entries.get("Count"));
    bool changedElsewhere = rowsMatchEntries_ && rows != int(rowEntries_.size()) - 1 && rows > 0;
    for (int i = 1; i <= rows; ++i) {
        const Variant entry = entries.call("Item", {Variant(i)});
        if (rowsMatchEntries_ && !changedElsewhere) {
            const std::uint64_t shown = std::size_t(i) < rowEntries_.size() ? rowEntries_[std::size_t(i)] : 0;
            const std::uint64_t now = entry.itemIdentity();
            changedElsewhere = shown != 0 && now != 0 && shown != now;
        }
        const Variant fields = entry.get("Fields");
        Variant last = fields.get("Count");
        const Variant field = fields.call("Item", {Variant::byRef(last)});
        grid.setCell(TestFieldColumn, i, asText(field.get("Value")));
        progress.step();
    }
    if (changedElsewhere)
        RefreshDisplay();
}

void TAddressBookPelgarMainForm::DeleteFieldButtonClick()
{
    ProgramState &state = program_.state;

    if (refusesSystemBook(QStringLiteral("You cannot delete a field from the System Address Book!")))
        return;

    const Variant entries = state.CurrentBook.get("AddressBookEntries");
    const int count = asInteger(entries.get("Count"));

    bool passEnded = false;
    {
        WaitCursor wait;
        WalkProgress progress(this, QStringLiteral("FieldProgress"),
                              QStringLiteral("Deleting \"Test Field\" from every entry..."), std::max(count, 0));
        for (int i = 1; i <= count && !passEnded; ++i) {
            const Variant entry = entries.call("Item", {Variant(i)});
            const Variant fields = entry.get("Fields");
            const int fieldCount = asInteger(fields.get("Count"));
            Variant found;
            for (int j = 1; j <= fieldCount; ++j) {
                Variant field = fields.call("Item", {Variant(j)});
                if (automation::toText(field.get("Name")) == TestFieldName) {
                    found = std::move(field);
                    break;
                }
            }
            passEnded = true;
            if (found.isObject()) {
                try {
                    found.invoke("Delete");
                    passEnded = false;
                } catch (const automation::Error &failure) {
                    // Only a field that is really gone is reported below as
                    // already deleted; any other failure (a store held busy
                    // by another program, a lost connection) deleted nothing
                    // and is reported with the server's own text.
                    if (failure.code() != automation::E_ItemGone)
                        throw;
                }
            }
            progress.step();
        }
    }
    // The box comes after the progress and the wait cursor have gone.
    if (passEnded)
        MessageBoxes::typed(MessageBoxes::Type::Information,
                            QStringLiteral("The field \"Test Field\" has already been deleted \r"
                                           "from this Address Book!"));

    DisplayStringGrid->setColCount(FixedColumnCount);
}

void TAddressBookPelgarMainForm::ListFieldsButtonClick()
{
    // An open list only comes to the front: it loaded when it was shown.
    if (!program_.ListFieldsForm->isVisible() && !rowsMatchEntries())
        return;
    program_.ListFieldsForm->showWindow();
}

void TAddressBookPelgarMainForm::TestPanelClick()
{
    if (!rowsMatchEntries())
        return;
    const ProgramState &state = program_.state;

    // The member name as the dump has always sent it; names resolve without
    // regard to case.
    const Variant entries = state.CurrentBook.get("AddressbookEntries");
    const Variant entry = rowsEntry(entries, DisplayStringGrid->row());
    if (entry.isEmpty())
        return;
    const Variant fields = entry.get("Fields");
    const int count = asInteger(fields.get("Count"));
    for (int i = 1; i <= count; ++i) {
        const Variant field = fields.call("Item", {Variant(i)});
        Variant line = automation::concat(field.get("Name"), Variant(" = \""));
        line = automation::concat(line, field.get("Value"));
        line = automation::concat(line, Variant("\""));
        MessageBoxes::notice(asText(line));
    }
}

} // namespace addressbook
