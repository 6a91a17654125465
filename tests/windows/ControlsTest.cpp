// What the user sees of the classic controls: the layout fonts, the grid's
// header, selection and cut cells, the group boxes, and every caption of
// every window fitting the box the layout gives it.
#include "windows/AddAddressBook.h"
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Help.h"
#include "windows/ListFields.h"
#include "windows/Program.h"
#include "windows/controls/GroupBox.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/LayoutFont.h"
#include "windows/services/TitleBarButtons.h"

#include "support/ScriptedWindowTest.h"
#include "support/WindowTestModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolTip>
#include <QtEndian>

#include <memory>

using namespace addressbook;
using windowtest::book;
using windowtest::person;

namespace {

// Fallback families the layout font may resolve to when no bitmap strike of the layout family
// serves the height; either one passes, matched against the family QFontInfo reports.
const QStringList SansStandIns{"Liberation Sans", "DejaVu Sans"};
// The serif counterpart, for the bold italic serif font that the refresh button uses.
const QStringList SerifStandIns{"Liberation Serif", "DejaVu Serif"};
// Compared exactly against grabbed pixels: Shadow and Highlight for the etched frame's two lines,
// Silver for the parent's background. Any change of palette or frame colours fails these tests.
const QColor Shadow(128, 128, 128);
const QColor Highlight(255, 255, 255);
const QColor Silver(192, 192, 192);

// Object name for a failure message, or the class name when there is none, so a misfit can still
// be traced to its widget.
QString describe(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Qt's line edits keep two pixels clear on each side of their text.
constexpr int LineEditTextMargin = 2;

// Every caption of a window that does not fit the box it is drawn in: labels,
// push buttons, group-box titles, edits' texts, text boxes that show their
// whole text at once, the grid's header cells. Each as "name "text": needs
// n, has m".
QStringList captionsThatDoNotFit(const QWidget &window)
{
    QStringList misfits;
    // A caption misfits when either side exceeds the space: a label needing 126x20 in a 120x20
    // contents rect is reported as needing 126x20 and having 120x20.
    const auto check = [&misfits](const QWidget *widget, const QString &text, QSize needed, QSize available) {
        if (needed.width() > available.width() || needed.height() > available.height())
            misfits << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                           .arg(describe(widget), text)
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(available.width())
                           .arg(available.height());
    };
    // Width is the advance of the whole text in the widget's own font, height one line; line
    // breaks are not split here, so only single-line captions are measured this way.
    const auto textSize = [](const QWidget *widget, const QString &text) {
        const QFontMetrics metrics(widget->font());
        return QSize(metrics.horizontalAdvance(text), metrics.height());
    };

    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            // Word-wrapped labels lay their text over several lines and are skipped; an empty
            // label has nothing to fit.
            if (!label->text().isEmpty() && !label->wordWrap())
                check(label, label->text(), textSize(label, label->text()), label->contentsRect().size());
        } else if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
            // The style's contents rect is what remains of the button inside its frame and
            // margins, so the text must fit that, not the button's full size.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            check(button, button->text(), textSize(button, button->text()), contents.size());
        } else if (const auto *box = qobject_cast<const GroupBox *>(widget)) {
            // The caption ends before the frame's right lines.
            const QRect caption = box->captionRect();
            // The caption's right edge plus one is the width it takes from the box's left; two
            // pixels are kept for the frame's right lines. Height is compared with the whole box,
            // so in practice only width can misfit.
            check(box, box->title(), {caption.right() + 1, caption.height()}, {box->width() - 2, box->height()});
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
            // Mirrors how QLineEdit places its text: the style's contents rect for the frame it
            // has, less the text margins set on it, less the fixed margin on each side.
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                                                : 0;
            const QMargins margins = edit->textMargins();
            const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                                       .marginsRemoved(margins)
                                       .adjusted(LineEditTextMargin, 0, -LineEditTextMargin, 0);
            check(edit, edit->text(), textSize(edit, edit->text()), contents.size());
        } else if (const auto *grid = qobject_cast<const StringGrid *>(widget)) {
            // Only header cells (row 0) are checked, by the grid's own isCut; cut data cells are
            // left to the tooltip tests.
            for (int col = 0; col < grid->colCount(); ++col)
                if (grid->isCut(col, 0))
                    misfits << QStringLiteral("%1 header \"%2\": cut at %3").arg(describe(grid), grid->cell(col, 0))
                                   .arg(grid->colWidth(col));
        } else if (const auto *abstractText = qobject_cast<const QAbstractScrollArea *>(widget)) {
            // A text box whose lines all fit its height is a caption: each
            // line must fit its width too. Longer texts are documents.
            QStringList lines;
            qreal margin = 0;
            // Both text-box kinds give their plain text split into lines and their document
            // margin.
            if (const auto *memo = qobject_cast<const QTextEdit *>(abstractText)) {
                lines = memo->toPlainText().split(QLatin1Char('\n'));
                margin = memo->document()->documentMargin();
            } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(abstractText)) {
                lines = plain->toPlainText().split(QLatin1Char('\n'));
                margin = plain->document()->documentMargin();
            } else {
                // Other scroll areas hold no plain text to measure.
                continue;
            }
            const QFontMetrics metrics(abstractText->font());
            // The viewport less the document margin on every side: a 200x60 viewport with a margin
            // of 4 leaves 192x52.
            const QSize area = abstractText->viewport()->size() - QSize(2 * margin, 2 * margin);
            // When the lines together overflow the height, the box scrolls like a document and
            // none of its lines is checked.
            if (lines.size() * metrics.height() > area.height())
                continue;
            for (const QString &line : lines)
                check(abstractText, line, {metrics.horizontalAdvance(line), metrics.height()}, area);
        }
    }
    return misfits;
}

// Whether the font resolves to one of the families, as drawn.
bool isOneOf(const QFont &font, const QStringList &families)
{
    // QFontInfo reports the family actually matched, not the one asked for, so a fallback shows
    // here.
    return families.contains(QFontInfo(font).family());
}

} // namespace

class ControlsTest : public windowtest::ScriptedWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void msSansSerifDrawsFromItsStrikes_data();
    void msSansSerifDrawsFromItsStrikes();
    void heightsWithoutAStrikeUseTheStandIns_data();
    void heightsWithoutAStrikeUseTheStandIns();
    void missingOrBrokenFontFileFallsBackToTheStandIns_data();
    void missingOrBrokenFontFileFallsBackToTheStandIns();

    void gridHeaderIsAsHighAsARow();
    void selectedRowIsHighlightedInEveryColumn_data();
    void selectedRowIsHighlightedInEveryColumn();
    void refreshBringingBackTheSixthColumnHighlightsItsCell();
    void cutCellShowsItsWholeTextInItsTooltip_data();
    void cutCellShowsItsWholeTextInItsTooltip();

    void groupBoxDrawsItsCaptionOnTheFrameLine();
    void mainWindowGroupBoxesAsLaidOut();

    void captionsFitTheirBoxes_data();
    void captionsFitTheirBoxes();
    void layoutFontSuitsTheDeviceRatio();
    void titleBarsOfferWhatEachLayoutGives_data();
    void titleBarsOfferWhatEachLayoutGives();
    void screenshotsOfEveryWindow();

private:
    QWidget *window(const QString &name);
    // A shown grid of six columns and four data rows, each cell's text short.
    std::unique_ptr<StringGrid> shownGrid();
    void sendToolTip(QWidget *over, QPoint at);
};

// The first book, Personal, is the one shown at start; Lamarr, its third person, sits at model row
// 2, which the refresh test clicks.
void ControlsTest::init()
{
    setUp({
        book("Personal", 1, {person("Hopper", "Grace"), person("Turing", "Alan", "t2"), person("Lamarr", "Hedy")}),
        book("Global Address List", 2, {person("Lovelace", "Ada")}),
    });
    program = std::make_unique<Program>();
}

void ControlsTest::cleanup()
{
    // Hides any tooltip left by the tooltip test, so the next test starts with none visible.
    QToolTip::hideText();
    tearDown();
    // A test may have swapped the font file; the next one starts from the real one.
    if (!hasLayoutFontStrike(11))
        loadLayoutFontFile(QString::fromLatin1(MsSansSerifFile));
}

// Maps a data row's name to its window; an unknown name gives null, which every caller checks with
// QVERIFY.
QWidget *ControlsTest::window(const QString &name)
{
    if (name == "main window")
        return &main();
    if (name == "Add Address Book dialog")
        return &addBookDialog();
    if (name == "record dialog")
        return &recordDialog();
    if (name == "field list dialog")
        return &fieldListDialog();
    if (name == "help window")
        return &helpWindow();
    return nullptr;
}

// Cells read as cNrM from their column and row, the header row included; null means the grid was
// never exposed, so callers QVERIFY the result.
std::unique_ptr<StringGrid> ControlsTest::shownGrid()
{
    auto grid = std::make_unique<StringGrid>();
    grid->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));
    grid->resize(473, 273);
    grid->setColCount(6);
    grid->setRowCount(5);
    for (int col = 0; col < 6; ++col)
        for (int row = 0; row < 5; ++row)
            grid->setCell(col, row, QStringLiteral("c%1r%2").arg(col).arg(row));
    grid->show();
    if (!QTest::qWaitForWindowExposed(grid.get()))
        return nullptr;
    // Lets pending layout and paint events run, so column positions and pixels are settled before
    // a test reads them.
    QCoreApplication::processEvents();
    return grid;
}

void ControlsTest::sendToolTip(QWidget *over, QPoint at)
{
    // Carries the point in both widget and global coordinates and is delivered at once, so
    // QToolTip's state can be checked on the next line.
    QHelpEvent event(QEvent::ToolTip, at, over->mapToGlobal(at));
    QApplication::sendEvent(over, &event);
}

// Each height is one of the bitmap strikes, with the line height that strike draws and a caption
// from the layout; where the layout sized the box to its text the advance must equal its width,
// otherwise it must only fit.
void ControlsTest::msSansSerifDrawsFromItsStrikes_data()
{
    QTest::addColumn<int>("characterHeight");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("layoutWidth"); // the width the layout gives the caption
    QTest::addColumn<bool>("sizedToText"); // the layout's width is the caption's own

    QTest::newRow("window text, 11: Memo1's caption") << 11 << 13 << "Address Book Entries:" << 105 << false;
    QTest::newRow("dialog caption, 13: sized to its text") << 13 << 16 << "Enter the name of the new Address Book:"
                                                          << 243 << true;
    QTest::newRow("main window label, 16: sized to its text") << 16 << 20 << "Currently Viewing:" << 126 << true;
}

void ControlsTest::msSansSerifDrawsFromItsStrikes()
{
    QFETCH(int, characterHeight);
    QFETCH(int, lineHeight);
    QFETCH(QString, caption);
    QFETCH(int, layoutWidth);
    QFETCH(bool, sizedToText);
    if (!QFile::exists(QString::fromLatin1(MsSansSerifFile)))
        QSKIP("fonts-wine is not installed");

    const QFont font = layoutFont(QStringLiteral("MS Sans Serif"), characterHeight);
    QVERIFY(hasLayoutFontStrike(characterHeight));
    const QFontInfo info(font);
    QCOMPARE(info.family(), QStringLiteral("MS Sans Serif"));
    // exactMatch shows that the strike itself served the request, not a different size or family.
    QVERIFY(info.exactMatch());
    const QFontMetrics metrics(font);
    // The ascent equals the requested character height: 11 gives an ascent of 11 and a line height
    // of 13.
    QCOMPARE(metrics.ascent(), characterHeight);
    QCOMPARE(metrics.height(), lineHeight);
    if (sizedToText)
        QCOMPARE(metrics.horizontalAdvance(caption), layoutWidth);
    else
        QVERIFY2(metrics.horizontalAdvance(caption) <= layoutWidth, qPrintable(QString::number(metrics.horizontalAdvance(caption))));
}

// Heights with no strike: 12 falls between the 11 and 13 strikes, and 19 and 27 are sizes the
// layout uses elsewhere.
void ControlsTest::heightsWithoutAStrikeUseTheStandIns_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("characterHeight");
    QTest::addColumn<bool>("boldItalic");
    QTest::addColumn<QStringList>("standIns");

    QTest::newRow("MS Sans Serif 19: the field count") << "MS Sans Serif" << 19 << false << SansStandIns;
    QTest::newRow("MS Sans Serif 12: between two strikes") << "MS Sans Serif" << 12 << false << SansStandIns;
    QTest::newRow("Times New Roman 27 bold italic: the refresh button") << "Times New Roman" << 27 << true
                                                                        << SerifStandIns;
}

void ControlsTest::heightsWithoutAStrikeUseTheStandIns()
{
    QFETCH(QString, family);
    QFETCH(int, characterHeight);
    QFETCH(bool, boldItalic);
    QFETCH(QStringList, standIns);

    const QFont font = layoutFont(family, characterHeight, boldItalic, boldItalic);
    const QFontInfo info(font);
    QVERIFY2(standIns.contains(info.family()), qPrintable(info.family()));
    // The fallback keeps the requested pixel size and style, so layouts keep their measure.
    QCOMPARE(info.pixelSize(), characterHeight);
    QCOMPARE(info.bold(), boldItalic);
    QCOMPARE(info.italic(), boldItalic);
}

void ControlsTest::missingOrBrokenFontFileFallsBackToTheStandIns_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("no file named") << "none";
    QTest::newRow("a file that does not exist") << "missing";
    QTest::newRow("a text file") << "text";
    QTest::newRow("the font cut short before its strike table") << "truncated";
    QTest::newRow("a strike count past the table's end") << "count";
}

void ControlsTest::missingOrBrokenFontFileFallsBackToTheStandIns()
{
    QFETCH(QString, damage);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString path = folder.filePath(QStringLiteral("font.ttf"));
    QByteArray bytes;
    // Only the damaged-font rows need the real file's bytes; without the file those rows are
    // skipped.
    if (damage != "none" && damage != "missing" && damage != "text") {
        QFile real(QString::fromLatin1(MsSansSerifFile));
        if (!real.open(QIODevice::ReadOnly))
            QSKIP("fonts-wine is not installed");
        bytes = real.readAll();
    }
    if (damage == "none") {
        // An empty path names no file at all, while "missing" names a file that is never written,
        // since its bytes stay empty.
        path.clear();
    } else if (damage == "text") {
        bytes = "MS Sans Serif\n";
    } else if (damage == "truncated") {
        // Finds the strike table's tag in the font's table directory, where the record holds a
        // checksum after the tag and then the table's offset, read big-endian as the font format
        // stores it.
        const qsizetype strikeTable = bytes.indexOf("EBLC");
        QVERIFY(strikeTable > 0);
        const quint32 tableAt = qFromBigEndian<quint32>(bytes.constData() + strikeTable + 8);
        // The file now ends 20 bytes into the table, so the strike records its header announces
        // lie past the end of the data.
        bytes.truncate(tableAt + 20);
    } else if (damage == "count") {
        const qsizetype strikeTable = bytes.indexOf("EBLC");
        const quint32 tableAt = qFromBigEndian<quint32>(bytes.constData() + strikeTable + 8);
        // Overwrites the count that follows the table's four-byte version with 1000, so the
        // records it promises run past the table's end.
        qToBigEndian<quint32>(1000, bytes.data() + tableAt + 4);
    }
    // Rows without bytes write nothing, which leaves the path naming no file.
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Every damaged case must be refused, and no strike may be left loaded afterwards.
    QVERIFY(!loadLayoutFontFile(path));
    QVERIFY(!hasLayoutFontStrike(11));
    const QFont font = layoutFont(QStringLiteral("MS Sans Serif"), 11);
    QVERIFY2(isOneOf(font, SansStandIns), qPrintable(QFontInfo(font).family()));
    QCOMPARE(QFontInfo(font).pixelSize(), 11);

    // The real file loads again over the fallback.
    if (QFile::exists(QString::fromLatin1(MsSansSerifFile))) {
        QVERIFY(loadLayoutFontFile(QString::fromLatin1(MsSansSerifFile)));
        QCOMPARE(QFontInfo(layoutFont(QStringLiteral("MS Sans Serif"), 11)).family(), QStringLiteral("MS Sans Serif"));
    }
}

// Checks that the header and the rows are all 16 pixels high and that the first data row starts
// right under the header, on a bare grid and then in the main window.
void ControlsTest::gridHeaderIsAsHighAsARow()
{
    auto grid = shownGrid();
    QVERIFY(grid);
    QCOMPARE(grid->horizontalHeader()->height(), 16);
    QCOMPARE(grid->rowHeight(0), 16);
    // The first data row starts right under the header.
    QCOMPARE(grid->viewport()->geometry().top(), grid->frameWidth() + 16);

    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    QCOMPARE(main().DisplayStringGrid->horizontalHeader()->height(), 16);
}

// Each row is a sequence of column and row-count changes around a selection, given as a grid row;
// the sixth column going and coming back is where the highlight could be lost.
void ControlsTest::selectedRowIsHighlightedInEveryColumn_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("selected");

    QTest::newRow("a column is added") << "add" << 2;
    QTest::newRow("the sixth column goes and comes back") << "five then six" << 3;
    QTest::newRow("rows are added, then a column") << "rows then add" << 4;
    QTest::newRow("the user clicked the row before the column came") << "click then add" << 3;
    QTest::newRow("the user clicked the sixth column, which went and came back") << "click sixth" << 2;
}

void ControlsTest::selectedRowIsHighlightedInEveryColumn()
{
    QFETCH(QString, change);
    QFETCH(int, selected);

    auto grid = shownGrid();
    QVERIFY(grid);
    // Clicks the selected row in the given column; the model row is one less than the grid row,
    // because grid row 0 is the header.
    const auto click = [&grid, selected](int col) {
        const QModelIndex cell = grid->model()->index(selected - 1, col);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    };
    // Here the user selects the row by clicking the sixth column, which the next line then
    // removes.
    if (change == "click sixth")
        click(5);
    // Every case drops to five columns first, so that setColCount(6) below brings the sixth back.
    grid->setColCount(5);
    if (change == "click then add")
        click(2);
    else if (change != "click sixth")
        grid->setRow(selected);
    QCOMPARE(grid->row(), selected);

    if (change == "five then six") {
        grid->setColCount(6);
        grid->setColCount(5);
    } else if (change == "rows then add") {
        grid->setRowCount(7);
    }
    // The change under test: the sixth column returns, and the selected row must cover it as well.
    grid->setColCount(6);
    QCoreApplication::processEvents();
    QCOMPARE(grid->row(), selected);

    const QItemSelectionModel &selection = *grid->selectionModel();
    // The checks read drawn pixels as well as the selection model, since either one could miss the
    // new column.
    const QImage shot = grid->viewport()->grab().toImage();
    const auto cellColour = [&](int col, int row) {
        // The cell's right end, past its short text.
        const int x = grid->columnViewportPosition(col) + grid->columnWidth(col) - 3;
        const int y = grid->rowViewportPosition(row - 1) + grid->rowHeight(row - 1) / 2;
        // The grab is in device pixels: at ratio 2, point (100, 8) is read at (200, 16).
        return shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio());
    };
    // The current cell's focus frame tints its highlight a shade.
    const auto near = [](const QColor &a, const QColor &b) {
        // The channel differences may add up to 6: white against 252,253,254 gives 3+2+1 and
        // passes.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
    };
    const QColor highlighted = cellColour(0, selected);
    // A row that is not selected: row 2 when row 1 is selected, otherwise row 1.
    const QColor plain = cellColour(0, selected == 1 ? 2 : 1);
    QVERIFY(highlighted != plain);
    for (int row = 1; row < grid->rowCount(); ++row) {
        for (int col = 0; col < 6; ++col) {
            const bool expected = row == selected;
            QVERIFY2(selection.isSelected(grid->model()->index(row - 1, col)) == expected,
                     qPrintable(QStringLiteral("column %1, row %2").arg(col).arg(row)));
            QVERIFY2(near(cellColour(col, row), expected ? highlighted : plain),
                     qPrintable(QStringLiteral("colour of column %1, row %2").arg(col).arg(row)));
        }
    }
}

// Clicks Lamarr at model row 2 (grid row 3); a refresh that drops and restores the sixth column
// must keep grid row 3 selected in all six columns, and row 2's sixth cell unselected.
void ControlsTest::refreshBringingBackTheSixthColumnHighlightsItsCell()
{
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    StringGrid &grid = *main().DisplayStringGrid;
    QCOMPARE(grid.colCount(), 6);
    const QModelIndex lamarr = grid.model()->index(2, 1);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(lamarr).center());
    QCOMPARE(grid.row(), 3);

    // The display refresh drops the sixth column, then finds the field again.
    main().RefreshButton->show();
    click(main().RefreshButton);
    QCOMPARE(grid.colCount(), 6);
    QCOMPARE(grid.row(), 3);
    for (int col = 0; col < 6; ++col)
        QVERIFY2(grid.selectionModel()->isSelected(grid.model()->index(2, col)), qPrintable(QString::number(col)));
    QVERIFY(!grid.selectionModel()->isSelected(grid.model()->index(1, 5)));
    QVERIFY(boxes.isEmpty());
}

// Columns: the cell (row 0 is the header), its text, the column's width, and whether a tip is
// expected. The long address is cut at 158 pixels and tipped, while at 420 it fits and gets none.
void ControlsTest::cutCellShowsItsWholeTextInItsTooltip_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row"); // 0: the header
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("tip");

    const QString longMail = QStringLiteral("grace.brewster.murray.hopper@navy.example");
    QTest::newRow("a long e-mail address cut at the cell's edge") << 4 << 2 << longMail << 158 << true;
    QTest::newRow("the same address in a column wide enough") << 4 << 2 << longMail << 420 << false;
    QTest::newRow("a value that reads as markup, shown as it is")
        << 4 << 2 << QStringLiteral("<b>grace.brewster</b>.murray.hopper@navy.example") << 158 << true;
    QTest::newRow("a short name") << 0 << 1 << "Hopper" << 75 << false;
    QTest::newRow("an empty cell") << 2 << 3 << "" << 75 << false;
    QTest::newRow("a header cut by a narrowed column") << 1 << 0 << "First Name" << 30 << true;
    QTest::newRow("a header that fits") << 0 << 0 << "Last Name" << 75 << false;
}

void ControlsTest::cutCellShowsItsWholeTextInItsTooltip()
{
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, tip);

    auto grid = shownGrid();
    QVERIFY(grid);
    // A cut cell elsewhere, at grid row 4 in column 5, whose tip is shown first.
    const QString other = QStringLiteral("A text far too long for a column of seventy-five pixels");
    grid->setCell(5, 4, other);
    grid->setCell(col, row, text);
    grid->setColWidth(col, width);
    QCoreApplication::processEvents();
    // isCut and the tooltip must agree on every row.
    QCOMPARE(grid->isCut(col, row), tip);

    // A tip shown elsewhere first, so that a cell without one must hide it.
    const QModelIndex otherCell = grid->model()->index(3, 5);
    sendToolTip(grid->viewport(), grid->visualRect(otherCell).center());
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), other);

    // Header cells take the event on the header's viewport, at the centre of the column's section.
    if (row == 0) {
        QHeaderView &header = *grid->horizontalHeader();
        sendToolTip(header.viewport(),
                    QPoint(header.sectionViewportPosition(col) + header.sectionSize(col) / 2, header.height() / 2));
    } else {
        sendToolTip(grid->viewport(), grid->visualRect(grid->model()->index(row - 1, col)).center());
    }
    if (tip) {
        QVERIFY(QToolTip::isVisible());
        // What the tip's label shows: markup is read as such.
        const QString shown = Qt::mightBeRichText(QToolTip::text())
                                  ? QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText()
                                  : QToolTip::text();
        QCOMPARE(shown, text);
    } else {
        // Waits, since the earlier tip may close only on a later pass of the event loop.
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

void ControlsTest::groupBoxDrawsItsCaptionOnTheFrameLine()
{
    // A silver parent, so the etched frame's pixels contrast with the background; the child label
    // is placed at fixed coordinates inside the box.
    QWidget parent;
    QPalette silver = parent.palette();
    silver.setColor(QPalette::Window, Silver);
    parent.setPalette(silver);
    parent.setAutoFillBackground(true);
    parent.setFont(layoutFont(QStringLiteral("MS Sans Serif"), 11));
    parent.resize(200, 200);
    auto *box = new GroupBox(QStringLiteral("Record"), &parent);
    box->setGeometry(20, 10, 117, 173);
    auto *child = new QLabel(QStringLiteral("x"), box);
    child->move(6, 124);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QCOMPARE(box->focusPolicy(), Qt::NoFocus);
    // The box's origin plus the child's position: 20+6 and 10+124.
    QCOMPARE(child->mapTo(&parent, QPoint()), QPoint(26, 134)); // children stay where they are put

    const QRect caption = box->captionRect();
    const int top = box->frameTop();
    QCOMPARE(caption.left(), 8);
    QCOMPARE(caption.top(), 0);
    // The frame's top line lies inside the caption's height, so the line and the caption's letters
    // share rows.
    QVERIFY(caption.top() < top && top < caption.bottom()); // the line runs through the caption

    const QImage shot = box->grab().toImage();
    const auto at = [&shot](int x, int y) { return shot.pixelColor(x, y); };
    const int right = box->width() - 1;
    const int bottom = box->height() - 1;
    // Etched: shadow outside, highlight one pixel in, on every side.
    QCOMPARE(at(0, top), Shadow);
    QCOMPARE(at(1, top + 1), Highlight);
    QCOMPARE(at(0, bottom - 1), Shadow);
    QCOMPARE(at(right, bottom), Highlight);
    QCOMPARE(at(right - 1, top + 10), Shadow);
    QCOMPARE(at(0, top - 1), Silver); // nothing above the frame's top line
    // The line runs up to the caption and on after it, never through it.
    QCOMPARE(at(caption.left() - 1, top), Shadow);
    QCOMPARE(at(caption.right() + 1, top), Shadow);
    QCOMPARE(at(right - 1, top), Shadow);
    // Counts black caption pixels above and below the frame line within the caption rect; both
    // must be non-zero.
    int inkAbove = 0;
    int inkBelow = 0;
    for (int x = caption.left(); x <= caption.right(); ++x) {
        QVERIFY2(at(x, top) != Shadow, qPrintable(QString::number(x)));
        for (int y = caption.top(); y <= caption.bottom(); ++y) {
            if (at(x, y) == QColor(Qt::black))
                ++(y < top ? inkAbove : inkBelow);
        }
    }
    QVERIFY(inkAbove > 0 && inkBelow > 0); // the caption's letters stand on both sides of the line
}

// For each box: its geometry, its caption, a Shadow pixel at its left edge on the frame line, and
// a first control at least 10 pixels below that line.
void ControlsTest::mainWindowGroupBoxesAsLaidOut()
{
    start();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));

    struct Expected {
        QGroupBox *box;
        QRect geometry;
        QString caption;
        QWidget *firstControl; // the first control laid over the frame
    };
    const Expected boxes[] = {
        {main().FieldGroupBox, {360, 324, 117, 129}, "Field", main().AddFieldButton},
        {main().RecordGroupBox, {224, 324, 117, 173}, "Record", main().AddRecordButton},
        {main().AddressBookGroupBox, {20, 324, 185, 173}, "Address Book", main().AddAddressBookButton},
        {main().SelectAddressBookGroupBox, {28, 420, 169, 61}, "Select Address Book", main().AddressBookComboBox},
    };
    const QImage shot = main().grab().toImage();
    for (const Expected &e : boxes) {
        // A null cast means a plain QGroupBox rather than the GroupBox whose caption and frame
        // these checks assume.
        auto *box = qobject_cast<GroupBox *>(e.box);
        QVERIFY2(box, qPrintable(e.caption));
        QCOMPARE(box->geometry(), e.geometry);
        QCOMPARE(box->title(), e.caption);
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
        const int line = box->y() + box->frameTop();
        QCOMPARE(shot.pixelColor(box->x(), line), Shadow);
        // Well below the line, as laid out: the caption no longer pushes the frame down.
        QVERIFY2(e.firstControl->y() - line >= 10, qPrintable(e.caption));
    }
    QCOMPARE(main().Memo1->parentWidget(), main().RecordGroupBox);
    // The record box at (224, 324) plus Memo1's offset of (6, 124) inside it gives (230, 448), the
    // same offset as the child in the group-box test.
    QCOMPARE(main().Memo1->mapTo(&main(), QPoint()), QPoint(230, 448));
    QCOMPARE(main().NumRecordsEdit->mapTo(&main(), QPoint()), QPoint(267, 468));
}

// Run at ratio 1 and, by CTest, at 1.5 and 2 (QT_SCALE_FACTOR).
void ControlsTest::titleBarsOfferWhatEachLayoutGives_data()
{
    // Expected functions and decorations as Motif hint bits, combined from MotifHints flags.
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::uint32_t>("functions");
    QTest::addColumn<std::uint32_t>("decorations");
    // None is resized by the user; only the main window has a close box and
    // a minimise button (and a system menu).
    const std::uint32_t dialogDecorations = MotifHints::Border | MotifHints::Title;
    QTest::newRow("main window") << "main window"
                                 << std::uint32_t(MotifHints::Move | MotifHints::Minimise | MotifHints::Close)
                                 << std::uint32_t(dialogDecorations | MotifHints::Menu | MotifHints::MinimiseButton);
    for (const char *dialog : {"Add Address Book dialog", "record dialog", "field list dialog"})
        QTest::newRow(dialog) << dialog << std::uint32_t(MotifHints::Move) << dialogDecorations;
}

void ControlsTest::titleBarsOfferWhatEachLayoutGives()
{
    QFETCH(QString, name);
    QFETCH(std::uint32_t, functions);
    QFETCH(std::uint32_t, decorations);
    start();
    QWidget *shown = window(name);
    QVERIFY(shown);
    QVERIFY(shown->windowFlags().testFlag(Qt::CustomizeWindowHint));
    // The second argument is whether the minimum and maximum sizes are equal; the expected bits,
    // which offer no resize, rely on every window here being fixed that way.
    const MotifHints hints = motifHintsFor(shown->windowFlags(), shown->minimumSize() == shown->maximumSize());
    QCOMPARE(hints.functions, functions);
    QCOMPARE(hints.decorations, decorations);
}

// At ratio 1 the bitmap strike serves each height; at any other ratio a smoothly scalable family
// must, at the same pixel size, and it must be the scalable file's family when that file exists.
void ControlsTest::layoutFontSuitsTheDeviceRatio()
{
    const bool ratioOne = qFuzzyCompare(qApp->devicePixelRatio(), qreal(1));
    for (const int height : {11, 13, 16}) {
        const QFontInfo info(layoutFont(QStringLiteral("MS Sans Serif"), height));
        if (ratioOne) {
            QCOMPARE(info.family(), QStringLiteral("MS Sans Serif")); // its bitmap strike
            continue;
        }
        QVERIFY2(info.family() != QStringLiteral("MS Sans Serif"), qPrintable(info.family()));
        QVERIFY2(QFontDatabase::isSmoothlyScalable(info.family(), info.styleName()), qPrintable(info.family()));
        QCOMPARE(info.pixelSize(), height);
        if (QFile::exists(QString::fromLatin1(ScalableLayoutFontFile)))
            QCOMPARE(info.family(), QStringLiteral("Tahoma"));
    }
}

void ControlsTest::captionsFitTheirBoxes_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"main window", "Add Address Book dialog", "record dialog", "field list dialog", "help window"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Runs the misfit scan on each window after start(); the failure message lists every misfit,
// separated by semicolons.
void ControlsTest::captionsFitTheirBoxes()
{
    QFETCH(QString, name);
    start();
    QWidget *shown = window(name);
    QVERIFY(shown);
    const QStringList misfits = captionsThatDoNotFit(*shown);
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
}

// Writes a grab of each window, named by its object name, under screenshots beside the test
// binary; nothing is compared, so the test fails only if a window is not exposed or a file is not
// saved.
void ControlsTest::screenshotsOfEveryWindow()
{
    start();
    const QDir folder(QCoreApplication::applicationDirPath());
    QVERIFY(folder.mkpath(QStringLiteral("screenshots")));
    for (const char *name :
         {"main window", "Add Address Book dialog", "record dialog", "field list dialog", "help window"}) {
        QWidget *shown = window(QString::fromLatin1(name));
        QVERIFY(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCoreApplication::processEvents();
        const QString path = folder.filePath(QStringLiteral("screenshots/%1.png").arg(shown->objectName()));
        QVERIFY(shown->grab().save(path));
        qInfo("screenshot written to %s", qPrintable(path));
    }
}

QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
