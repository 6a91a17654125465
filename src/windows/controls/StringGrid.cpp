/*
 * Stores text cells as UTF-8 in a vector of rows and shows them through a table model whose view
 * rows are store rows 1 and up, with store row 0 served as the horizontal header. StringGrid owns
 * the model and keeps its own selected store row in selectedRow_, pushing it to the selection
 * model whenever the rows or columns change. Writes to data cells are gathered into one
 * dataChanged over the whole grid on the next event-loop turn, while header writes signal at once.
 * Tooltips on the viewport and on the header's viewport show a cell's full text only when isCut
 * finds it wider than its column.
 */
#include "StringGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace addressbook {

// Two store rows, the header and one data row: the least setGridRows allows.
StringGridModel::StringGridModel(QObject *parent) : QAbstractTableModel(parent), rows_(2) {}

int StringGridModel::rowCount(const QModelIndex &parent) const
{
    // The header row is no view row, so 2 store rows make 1 view row.
    return parent.isValid() ? 0 : gridRows() - 1;
}

int StringGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : cols_;
}

QVariant StringGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // View row r reads store row r + 1; a cell never written gives a null QString.
    return cell(index.column(), index.row() + 1);
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return cell(section, 0);
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void StringGridModel::setGridRows(int count)
{
    // The header and at least one data row, so the view always has a row to select.
    count = std::max(count, 2);
    const int current = gridRows();
    if (count == current)
        return;
    if (count > current) {
        // Store rows current..count-1 become view rows current-1..count-2; growing from 3 to 5
        // store rows inserts view rows 2..3.
        beginInsertRows(QModelIndex(), current - 1, count - 2);
        rows_.resize(static_cast<std::size_t>(count));
        endInsertRows();
    } else {
        // Shrinking from 5 to 3 store rows removes view rows 2..3, store rows 3 and 4, and their
        // text with them.
        beginRemoveRows(QModelIndex(), count - 1, current - 2);
        rows_.resize(static_cast<std::size_t>(count));
        endRemoveRows();
    }
}

void StringGridModel::setGridCols(int count)
{
    count = std::max(count, 1);
    if (count == cols_)
        return;
    if (count > cols_) {
        beginInsertColumns(QModelIndex(), cols_, count - 1);
        // Only the count changes; the rows' cell vectors are not touched either way.
        cols_ = count;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), count, cols_ - 1);
        cols_ = count;
        endRemoveColumns();
    }
}

QString StringGridModel::cell(int col, int row) const
{
    const std::string *text = cellText(col, row);
    return text ? QString::fromStdString(*text) : QString();
}

const std::string *StringGridModel::cellText(int col, int row) const
{
    // col is not checked against cols_, so cells past the shown columns can still be read.
    if (row < 0 || row >= gridRows() || col < 0)
        return nullptr;
    const auto &cells = rows_[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(col) < cells.size() ? &cells[static_cast<std::size_t>(col)] : nullptr;
}

void StringGridModel::setCell(int col, int row, const QString &text)
{
    setCellUtf8(col, row, text.toStdString());
}

// Cells outside the shown columns are kept, as the grid's store is wider than
// its view: a column that comes back shows what was written to it.
void StringGridModel::setCellUtf8(int col, int row, std::string text)
{
    if (row < 0 || row >= gridRows() || col < 0)
        return;
    auto &cells = rows_[static_cast<std::size_t>(row)];
    const auto at = static_cast<std::size_t>(col);
    if (at >= cells.size()) {
        // A cell never written reads as empty already: clearing it changes
        // nothing, and a grid of fresh rows is cleared without allocating.
        if (text.empty())
            return;
        // A row's first write makes room for all its columns at once.
        cells.reserve(std::max(at + 1, static_cast<std::size_t>(cols_)));
        // Any columns skipped on the way are padded with empty strings.
        cells.resize(at + 1);
    }
    cells[at] = std::move(text);
    // The header is not a view row, so it takes its own signal instead of the batched dataChanged.
    if (row == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    else
        scheduleRepaint();
}

// One repaint for a burst of cell writes instead of a signal per cell.
void StringGridModel::scheduleRepaint()
{
    if (repaintPending_)
        return;
    repaintPending_ = true;
    // The zero-delay timer runs once control is back in the event loop; with the model as context
    // it is dropped if the model goes first.
    QTimer::singleShot(0, this, [this] {
        repaintPending_ = false;
        // The whole grid is reported, since which cells changed is not tracked.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
    });
}

StringGrid::StringGrid(QWidget *parent) : QTableView(parent), model_(new StringGridModel(this))
{
    setModel(model_);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setTabKeyNavigation(false); // Tab leaves the grid for the next control
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(16);
    // Fixed keeps every row at 16 pixels, whatever its contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(75);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // Clicking the header neither selects nor sorts anything.
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setFixedHeight(16);
    // Tooltips over the header arrive at the header's viewport, not the table's, so eventFilter
    // catches them there.
    horizontalHeader()->viewport()->installEventFilter(this);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Stores the store row (view row + 1); an invalid current index is ignored, so the
                // last row chosen stays.
                if (current.isValid())
                    selectedRow_ = current.row() + 1;
            });
    // A row's selection covers the columns it was made over; a column that
    // comes later would show unselected in the selected row.
    connect(model_, &QAbstractItemModel::columnsInserted, this, &StringGrid::reselectWholeRow);
    connect(model_, &QAbstractItemModel::columnsRemoved, this, &StringGrid::reselectWholeRow);
    // Selects store row 1 from the start.
    syncSelectionToView();
}

StringGrid::~StringGrid() = default;

int StringGrid::colCount() const
{
    return model_->gridCols();
}

void StringGrid::setColCount(int count)
{
    model_->setGridCols(count);
}

int StringGrid::rowCount() const
{
    return model_->gridRows();
}

void StringGrid::setRowCount(int count)
{
    // Saved first, since removing rows can move the current index and overwrite selectedRow_
    // through currentRowChanged; then clamped, so row 7 with the count set to 4 becomes row 3.
    const int keep = selectedRow_;
    model_->setGridRows(count);
    selectedRow_ = std::min(keep, model_->gridRows() - 1);
    syncSelectionToView();
}

QString StringGrid::cell(int col, int row) const
{
    return model_->cell(col, row);
}

void StringGrid::setCell(int col, int row, const QString &text)
{
    model_->setCell(col, row, text);
}

void StringGrid::setCellUtf8(int col, int row, std::string text)
{
    model_->setCellUtf8(col, row, std::move(text));
}

void StringGrid::setRow(int row)
{
    // Row 0 selects row 1, and row 99 on a grid of 10 rows selects row 9.
    selectedRow_ = std::clamp(row, 1, model_->gridRows() - 1);
    syncSelectionToView();
}

void StringGrid::setDefaultColWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width);
}

void StringGrid::setColWidth(int col, int width)
{
    setColumnWidth(col, width);
}

int StringGrid::colWidth(int col) const
{
    return columnWidth(col);
}

bool StringGrid::isCut(int col, int row) const
{
    // Cells out of range or empty are never cut.
    if (col < 0 || col >= colCount() || row < 0 || row >= rowCount() || cell(col, row).isEmpty())
        return false;
    if (row == 0) {
        const QHeaderView &header = *horizontalHeader();
        // The header's text is measured against its section: the font's width plus the style's
        // margin on both sides.
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        return header.fontMetrics().horizontalAdvance(cell(col, 0)) + 2 * margin > header.sectionSize(col);
    }
    const QModelIndex index = model_->index(row - 1, col);
    QStyleOptionViewItem option;
    // The delegate sizes the cell with the view's own style option, so font and padding match what
    // is painted.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return itemDelegateForIndex(index)->sizeHint(option, index).width() > columnWidth(col);
}

bool StringGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // Outside any cell both col and index.row() are -1, giving row 0; isCut rejects col -1, so
        // the tooltip is hidden.
        const int col = index.isValid() ? index.column() : -1;
        return showCutText(help, viewport(), col, index.row() + 1, visualRect(index));
    }
    return QTableView::viewportEvent(event);
}

bool StringGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QHeaderView &header = *horizontalHeader();
        // A point past the last section gives -1, which isCut rejects in the same way.
        const int col = header.logicalIndexAt(help->pos());
        const QRect section(header.sectionViewportPosition(col), 0, header.sectionSize(col), header.height());
        return showCutText(help, header.viewport(), col, 0, section);
    }
    return QTableView::eventFilter(watched, event);
}

namespace {

// A tooltip takes a text that looks like markup for markup; a cell's text
// (a server's) is shown as it is, escaped into markup where needed.
QString asToolTip(const QString &text)
{
    // Plain text passes unchanged; text Qt would take for markup is escaped and wrapped so its
    // spaces and line breaks stay as written.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

// The tooltip shows the cell's whole text while the mouse stays in the
// cell; over a cell that shows all of its text there is none.
bool StringGrid::showCutText(QHelpEvent *event, QWidget *over, int col, int row, const QRect &cellRect)
{
    if (!isCut(col, row)) {
        QToolTip::hideText();
        // Handled here either way, so the base view never shows a tooltip of its own; hiding
        // removes one left from a cut cell nearby.
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), asToolTip(cell(col, row)), over, cellRect);
    return true;
}

void StringGrid::reselectWholeRow()
{
    // Only column 0 is named; the Rows flag stretches the selection across all current columns.
    const QModelIndex anchor = model_->index(selectedRow_ - 1, 0);
    if (!anchor.isValid())
        return;
    // Selecting without moving the current cell keeps the view where it is.
    selectionModel()->select(anchor, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void StringGrid::syncSelectionToView()
{
    const QModelIndex target = model_->index(selectedRow_ - 1, 0);
    if (!target.isValid())
        return;
    // Unlike reselectWholeRow this moves the current index too, which fires currentRowChanged and
    // can scroll the view to the row.
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace addressbook
