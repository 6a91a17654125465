// The help window: loading the help file through the drive mapping, the
// failure when it cannot be opened, and the window as the user meets it.
#include "windows/Help.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/services/DrivePath.h"
#include "windows/services/LayoutFont.h"
#include "windows/services/MessageBoxes.h"
#include "windows/services/RunHandler.h"

#include "support/WindowTest.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace addressbook;

namespace {

// This is the folder under drive C's mapped directory where the help window looks for help.txt.
// OpenFailureReport spells the same location as a drive path with backslashes and a closing
// period.
const QString HelpFolder = QStringLiteral("kelmora/projects/address/addressPelgar");
const QString OpenFailureReport =
    QStringLiteral("Cannot open file c:\\kelmora\\projects\\address\\addressPelgar\\help.txt.");
// The control rectangles are expected both after the first show and after any resize or maximise.
const QRect MemoGeometry(12, 8, 405, 225);
const QRect CloseButtonGeometry(176, 244, 75, 25);

QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    return text;
}

} // namespace

// Each test gets a new Program holding a help window whose FormCreate has not run yet, a temporary
// folder mapped as drive C, and a responder that answers every box at once.
class HelpFormTest : public windowtest::WindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowAsDesigned();
    void fileIsLoadedLineForLine_data();
    void fileIsLoadedLineForLine();
    void unopenableFileIsReportedOnceAndLeavesTheBoxEmpty_data();
    void unopenableFileIsReportedOnceAndLeavesTheBoxEmpty();
    void shippedHelpTextLoadsThroughTheDefaultDrive();
    void showingAgainKeepsTextCaretAndScroll_data();
    void showingAgainKeepsTextCaretAndScroll();
    void typingChangesNothing_data();
    void typingChangesNothing();
    void caretReachesTextBelowTheEdge_data();
    void caretReachesTextBelowTheEdge();
    void resizingKeepsControlGeometry_data();
    void resizingKeepsControlGeometry();
    void drivePathsMapToLocalFiles_data();
    void drivePathsMapToLocalFiles();

private:
    void writeHelpFile(const QByteArray &bytes);
    // As Program::createWindows runs it: escaped failures become reports.
    void runFormCreate() { runHandler([this] { helpWindow().FormCreate(); }); }
    void showAndClickIntoText();
    QPlainTextEdit &memo() { return *helpWindow().HelpMemo; }

    // Recreated in init so each test starts with an empty drive C. Resetting it in cleanup deletes
    // the folder.
    std::unique_ptr<QTemporaryDir> drive_;
    // Texts of the Critical boxes shown during one test, in order. Other boxes are answered but
    // not recorded.
    QStringList reports_;
};

void HelpFormTest::init()
{
    drive_ = std::make_unique<QTemporaryDir>();
    QVERIFY(drive_->isValid());
    // Points drive C at the temporary folder, so drive paths resolve inside it for this test.
    DrivePath::setDriveFolder(QLatin1Char('c'), drive_->path());
    reports_.clear();
    // Answering Ok without a modal loop keeps tests from blocking. Only Critical boxes count as
    // failure reports, so only their text is kept.
    MessageBoxes::setResponder([this](QMessageBox &box) {
        if (box.icon() == QMessageBox::Critical)
            reports_ << box.text();
        return MessageBoxes::Answer::Ok;
    });
    // The help window is built here but not loaded. Tests that need the file read call
    // runFormCreate after preparing the drive.
    program = std::make_unique<Program>();
    program->HelpForm = std::make_unique<THelpForm>(*program);
}

void HelpFormTest::cleanup()
{
    // The program is destroyed first, while the responder and drive mappings still exist. Then the
    // hooks are cleared, and an empty folder returns drives C and D to their defaults. D is only
    // set in drivePathsMapToLocalFiles.
    program.reset();
    MessageBoxes::setResponder(nullptr);
    DrivePath::setDriveFolder(QLatin1Char('c'), QString());
    DrivePath::setDriveFolder(QLatin1Char('d'), QString());
    drive_.reset();
}

// Creates the help folder with any missing parents and writes the bytes unchanged, replacing an
// earlier file. This way line endings and encodings reach the loader exactly as given.
void HelpFormTest::writeHelpFile(const QByteArray &bytes)
{
    const QString folder = drive_->filePath(HelpFolder);
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/help.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void HelpFormTest::showAndClickIntoText()
{
    // The click gives the memo focus and a caret. Ctrl+Home then moves the caret to the start and
    // scrolls to the top, so every caller begins from the same position.
    helpWindow().showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&helpWindow()));
    QTest::mouseClick(memo().viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::keyClick(&memo(), Qt::Key_Home, Qt::ControlModifier);
}

void HelpFormTest::windowAsDesigned()
{
    THelpForm &window = helpWindow();
    QCOMPARE(window.objectName(), QStringLiteral("HelpForm"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Help"));
    QCOMPARE(window.font(), layoutFont(QStringLiteral("MS Sans Serif"), 11));
    QCOMPARE(memo().font(), window.font());
    QCOMPARE(window.CloseButton->font(), window.font());
    QCOMPARE(window.windowType(), Qt::Window);
    QVERIFY(!(window.windowFlags() & (Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)));
    // Different minimum and maximum sizes mean the user can resize the window.
    QVERIFY(window.minimumSize() != window.maximumSize());

    QCOMPARE(memo().objectName(), QStringLiteral("HelpMemo"));
    QCOMPARE(window.CloseButton->objectName(), QStringLiteral("CloseButton"));
    QCOMPARE(window.CloseButton->text(), QStringLiteral("Close"));
    QVERIFY(memo().isReadOnly());
    QCOMPARE(memo().toPlainText(), QString());
    // An empty plain-text document still holds one block.
    QCOMPARE(memo().blockCount(), 1);

    window.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // At its layout position, moved up just enough to lie wholly on the
    // screen (the offscreen platform's is 800 pixels high).
    QRect placed(QPoint(344, 498), THelpForm::OuterSize);
    // moveBottom shifts the rectangle without resizing it. It moves up only when its bottom would
    // pass the available screen bottom.
    placed.moveBottom(std::min(placed.bottom(), window.screen()->availableGeometry().bottom()));
    QCOMPARE(window.frameGeometry(), placed);
    QCOMPARE(memo().geometry(), MemoGeometry);
    QCOMPARE(window.CloseButton->geometry(), CloseButtonGeometry);
    QVERIFY(!memo().verticalScrollBar()->isVisible());
    QVERIFY(!memo().horizontalScrollBar()->isVisible());

    // No control is named to start with: the first in tab order gets focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), &memo());
    // Tab goes from the memo to Close and back again, so the read-only memo still takes tab focus
    // and the window has exactly two stops.
    QTest::keyClick(&memo(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.CloseButton);
    QTest::keyClick(window.CloseButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &memo());

    // A line wider than the box wraps inside it.
    memo().setPlainText(QString(200, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("word ")));
    const QTextBlock block = memo().document()->firstBlock();
    const qreal height = memo().document()->documentLayout()->blockBoundingRect(block).height();
    // A block taller than 1.5 line spacings means the one paragraph fills at least two visual
    // lines, so it wrapped.
    QVERIFY(height > 1.5 * memo().fontMetrics().lineSpacing());
}

void HelpFormTest::fileIsLoadedLineForLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("blank lines kept") << QByteArray("Help\n\nFirst.\n\n\nLast") << QStringLiteral("Help\n\nFirst.\n\n\nLast");
    // CR LF and a lone CR both end a line, so "three\rfour" becomes two lines.
    QTest::newRow("CR LF and lone CR") << QByteArray("one\r\ntwo\r\n\r\nthree\rfour")
                                       << QStringLiteral("one\ntwo\n\nthree\nfour");
    // A final break is kept, which leaves an empty last line.
    QTest::newRow("final line break") << QByteArray("a\nb\n") << QStringLiteral("a\nb\n");
    QTest::newRow("non-ASCII UTF-8") << QStringLiteral("Grüße – Čeština\n日本語").toUtf8()
                                     << QStringLiteral("Grüße – Čeština\n日本語");
    // The byte order mark is dropped and never appears as text.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "first\nsecond") << QStringLiteral("first\nsecond");
    // Bytes that do not form valid UTF-8 are read as Latin-1, as the expected text shows.
    QTest::newRow("Latin-1 bytes") << QByteArray("caf\xE9\nna\xEFve") << QStringLiteral("café\nnaïve");
    QTest::newRow("empty file") << QByteArray() << QString();
    // 20000 numbered lines check that a large file is loaded whole. The bytes are ASCII, so the
    // expected text is the same bytes read as Latin-1.
    const QByteArray large = numberedLines(20000);
    QTest::newRow("large file") << large << QString::fromLatin1(large);
}

void HelpFormTest::fileIsLoadedLineForLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    writeHelpFile(bytes);

    runFormCreate();

    QCOMPARE(reports_, QStringList());
    QCOMPARE(memo().toPlainText(), text);
    // Each line break starts a new block, so blocks equal breaks plus one. For example, "a\nb\n"
    // has 2 breaks and 3 blocks, and the empty file has 1 block.
    QCOMPARE(memo().blockCount(), text.count(QLatin1Char('\n')) + 1);
}

void HelpFormTest::unopenableFileIsReportedOnceAndLeavesTheBoxEmpty_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("no folders") << QString();
    QTest::newRow("no file in the folder") << QStringLiteral("folder");
    QTest::newRow("folder in place of the file") << QStringLiteral("folder named help.txt");
    QTest::newRow("unreadable file") << QStringLiteral("unreadable");
}

void HelpFormTest::unopenableFileIsReportedOnceAndLeavesTheBoxEmpty()
{
    QFETCH(QString, obstacle);
    const QString folder = drive_->filePath(HelpFolder);
    if (obstacle == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(folder));
    } else if (obstacle == QLatin1String("folder named help.txt")) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/help.txt")));
    } else if (obstacle == QLatin1String("unreadable")) {
        // The superuser reads files regardless of permissions, so this case cannot be produced and
        // is skipped.
        if (geteuid() == 0)
            QSKIP("permissions do not stop the superuser from reading");
        writeHelpFile("text");
        // Leaving only the owner's write permission removes read access, so opening for reading
        // fails.
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/help.txt"), QFileDevice::WriteOwner));
    }

    runFormCreate();

    // Exactly one report for every obstacle, naming the drive path rather than the local one.
    QCOMPARE(reports_, QStringList{OpenFailureReport});
    QCOMPARE(memo().toPlainText(), QString());
    QCOMPARE(memo().blockCount(), 1);

    // The file turning up later changes nothing: it is read only at creation.
    QFile::remove(folder + QStringLiteral("/help.txt"));
    // Both removals run because the obstacle may have been a file or a folder of that name. The
    // one that does not apply changes nothing.
    QDir(folder + QStringLiteral("/help.txt")).removeRecursively();
    writeHelpFile("late text");
    // Showing the window does not read the file again: the memo stays empty and no second report
    // appears.
    helpWindow().showWindow();
    QCOMPARE(memo().toPlainText(), QString());
    QCOMPARE(reports_.size(), 1);
}

void HelpFormTest::shippedHelpTextLoadsThroughTheDefaultDrive()
{
    // The build copies the help text under share/ next to bin/, where the
    // default drive C points for this test program as for the real one.
    DrivePath::setDriveFolder(QLatin1Char('c'), QString());

    runFormCreate();

    QCOMPARE(reports_, QStringList());
    // Checks the opening line and one phrase rather than the whole shipped text.
    QVERIFY(memo().toPlainText().startsWith(QLatin1String("Address Book Help\n")));
    QVERIFY(memo().toPlainText().contains(QLatin1String("Test Field")));
}

void HelpFormTest::showingAgainKeepsTextCaretAndScroll_data()
{
    QTest::addColumn<QString>("leftBy");
    QTest::addColumn<bool>("minimised");
    QTest::newRow("still visible") << QStringLiteral("visible") << false;
    QTest::newRow("Close clicked") << QStringLiteral("click Close") << false;
    QTest::newRow("Enter on Close") << QStringLiteral("Tab, Enter") << false;
    QTest::newRow("title bar close box") << QStringLiteral("close box") << false;
    QTest::newRow("minimised") << QStringLiteral("minimise") << true;
}

void HelpFormTest::showingAgainKeepsTextCaretAndScroll()
{
    QFETCH(QString, leftBy);
    QFETCH(bool, minimised);
    // 200 lines are more than the memo shows, so the scroll position can move away from zero.
    writeHelpFile(numberedLines(200));
    runFormCreate();
    const QString text = memo().toPlainText();
    showAndClickIntoText();
    // Ctrl+End then five Up arrows put the caret near the end, with the view scrolled down, so
    // both restored values can be checked as non-zero.
    QTest::keyClick(&memo(), Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&memo(), Qt::Key_Up);
    const int caret = memo().textCursor().position();
    const int scroll = memo().verticalScrollBar()->value();
    QVERIFY(caret > 0);
    QVERIFY(scroll > 0);
    // Showing again must not read the file again.
    writeHelpFile("changed on disk");

    if (leftBy == QLatin1String("click Close")) {
        QTest::mouseClick(helpWindow().CloseButton, Qt::LeftButton);
    } else if (leftBy == QLatin1String("Tab, Enter")) {
        QTest::keyClick(&memo(), Qt::Key_Tab);
        // Tab must reach Close first, so that Return presses the button rather than acting in the
        // memo.
        QCOMPARE(helpWindow().focusWidget(), helpWindow().CloseButton);
        QTest::keyClick(helpWindow().CloseButton, Qt::Key_Return);
    } else if (leftBy == QLatin1String("close box")) {
        // Closes through the window handle, as a title bar close box does.
        helpWindow().windowHandle()->close();
    } else if (leftBy == QLatin1String("minimise")) {
        helpWindow().showMinimized();
    }
    // Only the visible and minimised cases leave the window visible, since Qt still counts a
    // minimised window as visible.
    QCOMPARE(helpWindow().isVisible(), leftBy == QLatin1String("visible") || minimised);

    // showWindow leaves a minimised window minimised and brings the others back with their text,
    // caret and scroll as they were.
    helpWindow().showWindow();

    QVERIFY(helpWindow().isVisible());
    QCOMPARE(helpWindow().isMinimized(), minimised);
    QCOMPARE(memo().toPlainText(), text);
    QCOMPARE(memo().textCursor().position(), caret);
    QCOMPARE(memo().verticalScrollBar()->value(), scroll);
    QCOMPARE(reports_, QStringList());
}

// Each row tries a different way of editing: inserting text, deleting it, breaking a line, cutting
// and pasting.
void HelpFormTest::typingChangesNothing_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTestEventList letters;
    letters.addKeyClicks(QStringLiteral("typed"));
    QTest::newRow("letters") << letters;
    QTestEventList space;
    space.addKeyClick(Qt::Key_Space);
    QTest::newRow("space") << space;
    QTestEventList erase;
    erase.addKeyClick(Qt::Key_Backspace);
    erase.addKeyClick(Qt::Key_Delete);
    QTest::newRow("Backspace and Delete") << erase;
    QTestEventList enter;
    enter.addKeyClick(Qt::Key_Return);
    enter.addKeyClick(Qt::Key_Enter);
    QTest::newRow("Return and Enter") << enter;
    QTestEventList clipboard;
    clipboard.addKeyClick(Qt::Key_X, Qt::ControlModifier);
    clipboard.addKeyClick(Qt::Key_V, Qt::ControlModifier);
    clipboard.addKeyClick(Qt::Key_Insert, Qt::ShiftModifier);
    QTest::newRow("cut and paste") << clipboard;
}

void HelpFormTest::typingChangesNothing()
{
    QFETCH(QTestEventList, keys);
    writeHelpFile("alpha beta\n" + numberedLines(100));
    runFormCreate();
    const QString text = memo().toPlainText();
    showAndClickIntoText();
    // Shift+End from the start selects the first line, which no key may replace or deselect.
    QTest::keyClick(&memo(), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(memo().textCursor().selectedText(), QStringLiteral("alpha beta"));
    // Known clipboard text reveals whether a cut took anything. The unchanged memo shows that
    // pasting inserted nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));

    keys.simulate(&memo());

    QCOMPARE(memo().toPlainText(), text);
    QCOMPARE(memo().textCursor().selectedText(), QStringLiteral("alpha beta"));
    // The view stays at the top, so no key scrolled it.
    QCOMPARE(memo().verticalScrollBar()->value(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("on the clipboard"));
    // Copying still works.
    QTest::keyClick(&memo(), Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C still copies the selection, so the memo blocks only edits.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta"));
}

void HelpFormTest::caretReachesTextBelowTheEdge_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTestEventList end;
    end.addKeyClick(Qt::Key_End, Qt::ControlModifier);
    QTest::newRow("Ctrl+End") << end;
    QTestEventList page;
    page.addKeyClick(Qt::Key_PageDown);
    page.addKeyClick(Qt::Key_PageDown);
    QTest::newRow("Page Down") << page;
    QTestEventList arrows;
    // Each row reaches lower text by a different key route, and the last one also extends a
    // selection.
    for (int i = 0; i < 40; ++i)
        arrows.addKeyClick(Qt::Key_Down);
    QTest::newRow("Down arrow") << arrows;
    QTestEventList select;
    select.addKeyClick(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("selecting to the end") << select;
}

void HelpFormTest::caretReachesTextBelowTheEdge()
{
    QFETCH(QTestEventList, keys);
    writeHelpFile(numberedLines(100));
    runFormCreate();
    showAndClickIntoText();
    // The block under a point just below the viewport is the last one at least partly shown. The
    // next block is the first one wholly out of view, which the caret must reach.
    const int firstHidden = memo().cursorForPosition(QPoint(5, memo().viewport()->height() + 5)).blockNumber() + 1;

    keys.simulate(&memo());

    QVERIFY(memo().textCursor().blockNumber() >= firstHidden);
    QVERIFY(memo().verticalScrollBar()->value() > 0);
    // The caret ends inside the viewport, so the view scrolled to follow it.
    QVERIFY(memo().viewport()->rect().contains(memo().cursorRect()));
    // The vertical scroll bar stays hidden even after scrolling, as it does in windowAsDesigned.
    QVERIFY(!memo().verticalScrollBar()->isVisible());
}

void HelpFormTest::resizingKeepsControlGeometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(700, 520);
    QTest::newRow("smaller") << QSize(150, 90);
    // An invalid QSize selects the maximised case in the test below.
    QTest::newRow("maximised") << QSize();
}

void HelpFormTest::resizingKeepsControlGeometry()
{
    QFETCH(QSize, size);
    helpWindow().showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&helpWindow()));

    if (size.isValid()) {
        helpWindow().resize(size);
        QCOMPARE(helpWindow().size(), size);
    } else {
        helpWindow().showMaximized();
        QVERIFY(helpWindow().isMaximized());
    }

    // The controls keep their designed rectangles whatever the window size.
    QCOMPARE(memo().geometry(), MemoGeometry);
    QCOMPARE(helpWindow().CloseButton->geometry(), CloseButtonGeometry);
}

void HelpFormTest::drivePathsMapToLocalFiles_data()
{
    QTest::addColumn<QString>("drivePath");
    QTest::addColumn<QString>("local"); // relative to drive C's folder; "-" for no mapping

    // Each component is matched against the real folder entries regardless of case and replaced by
    // the entry's real name.
    QTest::newRow("exact names") << QStringLiteral("c:\\Kelmora\\Projects\\help.TXT")
                                 << QStringLiteral("Kelmora/Projects/help.TXT");
    QTest::newRow("names in another case") << QStringLiteral("c:\\kelmora\\PROJECTS\\Help.txt")
                                           << QStringLiteral("Kelmora/Projects/help.TXT");
    QTest::newRow("upper-case drive, slashes") << QStringLiteral("C:/kelmora/projects/help.txt")
                                               << QStringLiteral("Kelmora/Projects/help.TXT");
    // Empty and '.' components are skipped, and '..' drops the previous component. A '..' at the
    // drive root is ignored.
    QTest::newRow("empty, . and .. components") << QStringLiteral("c:\\..\\kelmora\\\\.\\x\\..\\projects\\help.txt")
                                                << QStringLiteral("Kelmora/Projects/help.TXT");
    // When two entries differ only in case, the exact name wins, so "same.txt" and "Same.txt" each
    // map to themselves.
    QTest::newRow("exact name before others") << QStringLiteral("c:\\DATA\\same.txt") << QStringLiteral("data/same.txt");
    QTest::newRow("exact name before others, other case") << QStringLiteral("c:\\data\\Same.txt")
                                                          << QStringLiteral("data/Same.txt");
    // A component with no matching entry is kept as written.
    QTest::newRow("missing component kept as written") << QStringLiteral("c:\\kelmora\\Missing\\Projects")
                                                       << QStringLiteral("Kelmora/Missing/Projects");
    // The drive root maps to the drive's folder itself, shown as an empty local path.
    QTest::newRow("drive root") << QStringLiteral("c:\\") << QString();
    QTest::newRow("second drive by the hook") << QStringLiteral("D:\\OTHER.txt") << QStringLiteral("data/Other.txt");
    // Drives with no mapping, paths with no drive, and a non-letter before the colon all give an
    // empty result.
    QTest::newRow("unmapped drive") << QStringLiteral("e:\\data") << QStringLiteral("-");
    QTest::newRow("no drive") << QStringLiteral("\\data\\Other.txt") << QStringLiteral("-");
    QTest::newRow("not a drive letter") << QStringLiteral("1:\\data") << QStringLiteral("-");
}

void HelpFormTest::drivePathsMapToLocalFiles()
{
    QFETCH(QString, drivePath);
    QFETCH(QString, local);
    const QDir root(drive_->path());
    QVERIFY(root.mkpath(QStringLiteral("Kelmora/Projects")));
    QVERIFY(root.mkpath(QStringLiteral("data")));
    for (const char *name : {"Kelmora/Projects/help.TXT", "data/same.txt", "data/Same.txt", "data/Other.txt"}) {
        QFile file(root.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Drive letters match regardless of case, as the "C:" row resolves through the 'c' mapping.
    DrivePath::setDriveFolder(QLatin1Char('D'), root.filePath(QStringLiteral("data")));

    // "-" expects an empty result, an empty local path expects the drive folder itself, and
    // anything else is joined to that folder.
    const QString expected = local == QLatin1String("-") ? QString()
                             : local.isEmpty()           ? root.path()
                                                         : root.filePath(local);
    QCOMPARE(DrivePath::toLocal(drivePath), expected);
}

// Generates main(), which creates the application and runs every private slot, calling init before
// and cleanup after each test.
QTEST_MAIN(HelpFormTest)
#include "HelpFormTest.moc"
