// The pieces every window relies on: message boxes, the application title,
// start-up switches and the string grid.
#include "windows/Program.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/ApplicationTitle.h"
#include "windows/services/LayoutFont.h"
#include "windows/services/MessageBoxes.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace addressbook;
using MessageBoxes::Answer;

// Qt Test fixture. Each private slot runs as a test case, and each slot ending in _data supplies
// the rows that its same-named test reads with QFETCH.
class FrameworkTest : public QObject {
    Q_OBJECT

private slots:
    void typedBoxesAreBuiltAsTheirTypeSays_data();
    void typedBoxesAreBuiltAsTheirTypeSays();
    void keysAnswerBoxes_data();
    void keysAnswerBoxes();
    void closingAYesNoBoxAnswersNo();
    void noticeAndFailureReportCarryTheApplicationTitle();
    void longTextWrapsAtHalfTheScreen();
    void boxesUseTheLayoutFont();

    void applicationTitleFollowsTheProgramFileName_data();
    void applicationTitleFollowsTheProgramFileName();
    void registrationSwitchesEndStartUp_data();
    void registrationSwitchesEndStartUp();

    void gridKeepsSelectedRowUnlessItFallsOff();
    void gridHeaderRowIsTheViewHeader();
    void gridKeepsCellsOfAHiddenColumn();
    void gridCellsReadBackWhatEitherSetterWrote();
};

namespace {
// Collects the text of every button on the box and sorts it, so comparisons do not depend on
// button layout order. Mnemonic ampersands stay in the text, which is why the expected captions
// read "&No" and "&Yes".
QStringList buttonCaptions(const QMessageBox &box)
{
    QStringList captions;
    for (QAbstractButton *button : box.buttons())
        captions << button->text();
    captions.sort();
    return captions;
}
} // namespace

// The enum values travel as ints because the table columns are declared as int. The test turns
// them back into enums with the enum constructors.
void FrameworkTest::typedBoxesAreBuiltAsTheirTypeSays_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("error with OK") << int(MessageBoxes::Type::Error) << int(MessageBoxes::Buttons::Ok) << "Error"
                                   << int(QMessageBox::Critical) << QStringList{"OK"};
    QTest::newRow("information with OK") << int(MessageBoxes::Type::Information) << int(MessageBoxes::Buttons::Ok)
                                         << "Information" << int(QMessageBox::Information) << QStringList{"OK"};
    // Sorting in buttonCaptions puts "&No" before "&Yes", so the expected list is written in that
    // order.
    QTest::newRow("confirm with yes and no")
        << int(MessageBoxes::Type::Confirm) << int(MessageBoxes::Buttons::YesNo) << "Confirm"
        << int(QMessageBox::Question) << QStringList{"&No", "&Yes"};
}

// Builds a box without showing it and checks its title, icon, text, sorted button captions and
// modality against the row.
void FrameworkTest::typedBoxesAreBuiltAsTheirTypeSays()
{
    QFETCH(int, type);
    QFETCH(int, buttons);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QStringList, captions);

    auto box = MessageBoxes::buildTyped(MessageBoxes::Type(type), QStringLiteral("Some text"),
                                        MessageBoxes::Buttons(buttons));
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->text(), QStringLiteral("Some text"));
    QCOMPARE(buttonCaptions(*box), captions);
    QVERIFY(box->isModal());
}

void FrameworkTest::keysAnswerBoxes_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");

    // Escape on an OK-only box still answers Ok. On a Yes/No box it answers No, the same answer
    // that closing the box gives.
    QTest::newRow("Enter presses OK") << int(MessageBoxes::Buttons::Ok) << int(Qt::Key_Return) << int(Answer::Ok);
    QTest::newRow("Escape presses OK") << int(MessageBoxes::Buttons::Ok) << int(Qt::Key_Escape) << int(Answer::Ok);
    QTest::newRow("Enter presses Yes") << int(MessageBoxes::Buttons::YesNo) << int(Qt::Key_Return) << int(Answer::Yes);
    QTest::newRow("Escape presses No") << int(MessageBoxes::Buttons::YesNo) << int(Qt::Key_Escape) << int(Answer::No);
}

// The box has to be shown and exposed before keyClick, so the key reaches a live window.
void FrameworkTest::keysAnswerBoxes()
{
    QFETCH(int, buttons);
    QFETCH(int, key);
    QFETCH(int, answer);

    auto box = MessageBoxes::buildTyped(MessageBoxes::Type::Confirm, QStringLiteral("Delete Personal?"),
                                        MessageBoxes::Buttons(buttons));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::keyClick(box.get(), Qt::Key(key));
    // QTRY_VERIFY polls while processing events, which gives the box time to react to the key and
    // hide itself before answerOf is read.
    QTRY_VERIFY(!box->isVisible());
    QCOMPARE(int(MessageBoxes::answerOf(*box)), answer);
}

// Closing without pressing a button still yields a defined answer: No, the same as Escape on these
// buttons.
void FrameworkTest::closingAYesNoBoxAnswersNo()
{
    auto box = MessageBoxes::buildTyped(MessageBoxes::Type::Confirm, QStringLiteral("Delete Personal?"),
                                        MessageBoxes::Buttons::YesNo);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    box->close();
    QTRY_VERIFY(!box->isVisible());
    QCOMPARE(MessageBoxes::answerOf(*box), Answer::No);
}

void FrameworkTest::noticeAndFailureReportCarryTheApplicationTitle()
{
    // The title is read once, so both built boxes and the responder's record are compared against
    // the same value.
    const QString title = applicationTitle();
    QVERIFY(!title.isEmpty());

    auto notice = MessageBoxes::buildNotice(QStringLiteral("You cannot do that!"));
    QCOMPARE(notice->windowTitle(), title);
    QCOMPARE(notice->icon(), QMessageBox::NoIcon);
    QCOMPARE(buttonCaptions(*notice), QStringList{"OK"});
    QCOMPARE(notice->text(), QStringLiteral("You cannot do that!"));

    auto report = MessageBoxes::buildFailureReport(QStringLiteral("Variant does not reference an OLE object"));
    QCOMPARE(report->windowTitle(), title);
    QCOMPARE(report->icon(), QMessageBox::Critical);
    QCOMPARE(buttonCaptions(*report), QStringList{"OK"});
    // The failure report appends a period to the text it is given, while the notice keeps its text
    // unchanged.
    QCOMPARE(report->text(), QStringLiteral("Variant does not reference an OLE object."));

    // The test hook answers boxes without a modal loop and sees each one.
    QStringList seen;
    // The responder receives each box instead of a modal loop, and its return value becomes the
    // answer the caller gets. Here it records title and text joined by '|' and answers No every
    // time.
    MessageBoxes::setResponder([&](QMessageBox &box) {
        seen << box.windowTitle() + QLatin1Char('|') + box.text();
        return Answer::No;
    });
    MessageBoxes::reportFailure(QStringLiteral("Book gone"));
    const Answer answer = MessageBoxes::typed(MessageBoxes::Type::Confirm, QStringLiteral("Sure?"),
                                              MessageBoxes::Buttons::YesNo);
    // Resetting to nullptr restores the modal path, so later boxes do not reach this lambda, whose
    // captured list is about to go out of scope.
    MessageBoxes::setResponder(nullptr);
    // reportFailure titles its box with the application title and adds the period ("Book gone"
    // becomes "Book gone."). The typed Confirm box is titled with its type.
    QCOMPARE(seen, (QStringList{title + "|Book gone.", "Confirm|Sure?"}));
    QCOMPARE(answer, Answer::No);
}

void FrameworkTest::longTextWrapsAtHalfTheScreen()
{
    // 400 'x' characters, each replaced by "word ", give 2000 characters of spaced words, which is
    // far too long for one line.
    auto box = MessageBoxes::buildNotice(QString(400, QLatin1Char('x')).replace(QLatin1Char('x'), "word "));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // qt_msgbox_label is the object name QMessageBox gives its text label, so the label can be
    // inspected directly.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY(label->wordWrap());
    // The width is read after showing, when the layout has set sizes. It must not exceed half the
    // width of the box's screen.
    QVERIFY(label->width() <= box->screen()->geometry().width() / 2);
    box->close();
}

// The title is the file name without folders, cut at its first period, keeping the first letter as
// written and lower-casing the rest. For example, "/opt/x.y/ADDRESS.Pelgar.exe" loses the folder
// first, so the period in "x.y" does not count, and "ADDRESS" becomes "Address".
void FrameworkTest::applicationTitleFollowsTheProgramFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain name") << "/usr/bin/AddressPelgar" << "Addresspelgar";
    QTest::newRow("cut at the first period") << "/opt/x.y/ADDRESS.Pelgar.exe" << "Address";
    QTest::newRow("first letter kept as is") << "bin/addressBOOK" << "addressbook";
    // A one-letter name with no folder comes back unchanged.
    QTest::newRow("no folder") << "Q" << "Q";
}

void FrameworkTest::applicationTitleFollowsTheProgramFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(applicationTitleFor(path), title);
}

// The switch may follow other arguments, needs a leading '/' or '-', and is matched in any case.
// Other switches such as /AUTOMATION and -Embedding do not end start-up.
void FrameworkTest::registrationSwitchesEndStartUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ends");
    QTest::newRow("no switch") << QStringList{"prog"} << false;
    QTest::newRow("/REGSERVER") << QStringList{"prog", "/REGSERVER"} << true;
    QTest::newRow("-unregserver") << QStringList{"prog", "-unregserver"} << true;
    QTest::newRow("mixed case after others") << QStringList{"prog", "x", "/RegServer"} << true;
    QTest::newRow("without a switch sign") << QStringList{"prog", "REGSERVER"} << false;
    QTest::newRow("automation has no effect") << QStringList{"prog", "/AUTOMATION", "-Embedding"} << false;
}

void FrameworkTest::registrationSwitchesEndStartUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ends);
    QCOMPARE(startupSwitchEndsProgram(arguments), ends);
}

void FrameworkTest::gridKeepsSelectedRowUnlessItFallsOff()
{
    StringGrid grid;
    // A new grid has two rows, the header row 0 and one data row, and selects data row 1.
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.row(), 1);

    grid.setRowCount(11);
    grid.setRow(7);
    grid.setRowCount(20);
    QCOMPARE(grid.row(), 7); // growing leaves the selection alone
    grid.setRowCount(5);
    // Shrinking to 5 rows leaves rows 0 to 4, so row 7 is gone and the selection moves to the last
    // row, 4.
    QCOMPARE(grid.row(), 4); // the selected row fell off: the last row is selected
    grid.setRowCount(1);
    QCOMPARE(grid.rowCount(), 2); // the header and one data row always exist
    QCOMPARE(grid.row(), 1);

    // A click selects the clicked row, whole.
    grid.resize(400, 300);
    grid.setRowCount(6);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Grid row 3 is model row 2, because the grid's header row 0 is the view header rather than a
    // model row. The click lands at the centre of that row's cell in column 1.
    const QRect third = grid.visualRect(grid.model()->index(2, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(grid.row(), 3);
    QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);
    // Exactly one whole row is selected, and the selection model counts from the first data row,
    // so it reports 2.
    QCOMPARE(grid.selectionModel()->selectedRows().first().row(), 2);
}

void FrameworkTest::gridHeaderRowIsTheViewHeader()
{
    StringGrid grid;
    grid.setCell(0, 0, QStringLiteral("Last Name"));
    grid.setCell(4, 0, QStringLiteral("E-Mail"));
    grid.setCell(1, 1, QStringLiteral("Ada"));
    QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Last Name"));
    QCOMPARE(grid.model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("E-Mail"));
    QCOMPARE(grid.model()->index(0, 1).data().toString(), QStringLiteral("Ada"));
    // Only row 1 is a data row, so the model reports one row although the grid counts two.
    QCOMPARE(grid.model()->rowCount(), 1);
    QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    // Cells cannot be edited in the view, and the user can resize column 0.
    QCOMPARE(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

void FrameworkTest::gridKeepsCellsOfAHiddenColumn()
{
    StringGrid grid;
    // Column 4's width is set while the grid still has five columns. It survives the later count
    // changes checked at the end.
    grid.setColWidth(4, 158);
    grid.setColCount(6);
    QCOMPARE(grid.colWidth(5), 75); // a new column takes the default width
    grid.setCell(5, 1, QStringLiteral("7"));
    // Going down to five columns removes column 5 from the model but keeps its cell text, which
    // comes back when the count rises to six again.
    grid.setColCount(5);
    QCOMPARE(grid.model()->columnCount(), 5);
    grid.setColCount(6);
    QCOMPARE(grid.cell(5, 1), QStringLiteral("7"));
    QCOMPARE(grid.colWidth(4), 158);
}

void FrameworkTest::gridCellsReadBackWhatEitherSetterWrote()
{
    StringGrid grid;
    grid.setRowCount(3);
    // The text mixes accented Latin letters, a dash and CJK characters. toStdString yields UTF-8,
    // so the UTF-8 setter must decode multibyte sequences to the same string setCell stores.
    const QString accented = QStringLiteral("Ren\u00e9e M\u00fcller \u2013 \u65e5\u672c");
    grid.setCell(0, 1, accented);
    grid.setCellUtf8(1, 1, accented.toStdString());
    grid.setCellUtf8(5, 2, std::string(40, 'x')); // past the shown columns, longer than a short string
    QCOMPARE(grid.cell(0, 1), accented);
    QCOMPARE(grid.cell(1, 1), accented);
    // Cell arguments are column then row, while model indexes are row then column and leave out
    // the header row. So index(0, 1) is grid cell (1, 1), written here through the UTF-8 setter.
    QCOMPARE(grid.model()->index(0, 1).data().toString(), accented);
    QCOMPARE(grid.cell(5, 2), QString(40, QLatin1Char('x')));

    // Clearing empties a written cell; a cell never written stays empty.
    grid.setCellUtf8(0, 1, {});
    grid.setCell(1, 1, QString());
    grid.setCellUtf8(3, 2, {});
    QCOMPARE(grid.cell(0, 1), QString());
    QCOMPARE(grid.cell(1, 1), QString());
    QCOMPARE(grid.cell(3, 2), QString());
    // Clearing other cells in row 2 leaves the long text in column 5 untouched.
    QCOMPARE(grid.cell(5, 2), QString(40, QLatin1Char('x')));
}

// Generates main(), which creates the application object the widget tests need and runs every
// private slot in declaration order.
QTEST_MAIN(FrameworkTest)
void FrameworkTest::boxesUseTheLayoutFont()
{
    // QFontInfo compares the resolved family and pixel size rather than the requested ones, since
    // a missing family is replaced on the running system.
    const QFont layout = layoutFont(QStringLiteral("MS Sans Serif"), 11);
    // The notice, the typed box and the failure report are each checked: their label and every
    // button must use the layout font.
    for (const auto &box : {MessageBoxes::buildNotice(QStringLiteral("n")),
                            MessageBoxes::buildTyped(MessageBoxes::Type::Confirm, QStringLiteral("c"),
                                                     MessageBoxes::Buttons::YesNo),
                            MessageBoxes::buildFailureReport(QStringLiteral("f"))}) {
        const QLabel *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(text);
        QCOMPARE(QFontInfo(text->font()).family(), QFontInfo(layout).family());
        QCOMPARE(QFontInfo(text->font()).pixelSize(), QFontInfo(layout).pixelSize());
        for (const QAbstractButton *button : box->buttons())
            QCOMPARE(QFontInfo(button->font()).family(), QFontInfo(layout).family());
    }
}

#include "FrameworkTest.moc"
