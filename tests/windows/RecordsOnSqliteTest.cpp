// Add Record, Edit Record and Delete Record on the real server module and a
// fresh SQLite store, the store read back through a new connection after the
// program has ended.
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Runtime.h"

#include "support/RealStoreWindowTest.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace addressbook;

class RecordsOnSqliteTest : public windowtest::RealStoreWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addEditAndDeleteReachTheStore();

private:
    void typeRecord(TAddRecordForm &dialog, const QStringList &values);
};

void RecordsOnSqliteTest::init()
{
    setUp(); // a fresh store for every test
}

void RecordsOnSqliteTest::cleanup()
{
    tearDown();
}

void RecordsOnSqliteTest::typeRecord(TAddRecordForm &dialog, const QStringList &values)
{
    QLineEdit *edits[] = {dialog.LastNameEdit, dialog.FirstNameEdit, dialog.PhoneEdit,
                          dialog.UserIDEdit,   dialog.EMailEdit,     dialog.TestFieldEdit};
    for (int i = 0; i < 6; ++i) {
        edits[i]->selectAll();
        QTest::keyClicks(edits[i], values[i]);
        QTest::keyClick(edits[i], Qt::Key_Return);
    }
    QTest::keyClick(dialog.AddButton, Qt::Key_Return);
}

void RecordsOnSqliteTest::addEditAndDeleteReachTheStore()
{
    const std::uint64_t lateReleases = automation::releasesAfterUse();
    {
        Program program;
        QVERIFY(program.createWindows());
        TAddressBookPelgarMainForm &main = *program.AddressBookPelgarMainForm;
        TAddRecordForm &dialog = *program.AddRecordForm;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QLineEdit &bookName = *main.AddressBookComboBox->lineEdit();
        bookName.selectAll();
        QTest::keyClicks(&bookName, main.AddressBookComboBox->itemText(1)); // the account's own book
        QCOMPARE(main.NumRecordsEdit->text(), QStringLiteral("0"));

        QTest::mouseClick(main.AddRecordButton, Qt::LeftButton);
        typeRecord(dialog, {" Hopper ", "Grace", "555-1", "grace", "grace@example.org", ""});
        QTest::mouseClick(main.AddRecordButton, Qt::LeftButton);
        typeRecord(dialog, {"Turing", "Alan", "555-2", "alan", "alan@example.org", "t"});
        // Two people of one last name: the second add fills its own entry.
        QTest::mouseClick(main.AddRecordButton, Qt::LeftButton);
        typeRecord(dialog, {"Hopper", "Walter", "555-3", "walter", "walter@example.org", ""});
        QCOMPARE(main.NumRecordsEdit->text(), QStringLiteral("3"));
        QCOMPARE(main.DisplayStringGrid->colCount(), 6);

        main.DisplayStringGrid->setRow(1);
        QTest::mouseClick(main.EditRecordButton, Qt::LeftButton);
        QCOMPARE(dialog.FirstNameEdit->text(), QStringLiteral("Grace"));
        typeRecord(dialog, {"Murray", "Grace B.", "555-1", "grace", "grace@example.org", "edited"});
        QCOMPARE(main.DisplayStringGrid->cell(0, 1), QStringLiteral("Murray"));

        main.DisplayStringGrid->setRow(2);
        QTest::mouseClick(main.DeleteRecordButton, Qt::LeftButton);
        QTest::keyClick(main.RefreshButton, Qt::Key_Return);
        QCOMPARE(main.NumRecordsEdit->text(), QStringLiteral("2"));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        QTest::mouseClick(main.ExitButton, Qt::LeftButton);
    }
    QCOMPARE(automation::releasesAfterUse(), lateReleases);

    // The display name keeps the trimmed last name the entry was added with.
    QCOMPARE(ownBookEntries(),
             (QStringList{"Hopper: Last Name=Murray, First Name=Grace B., Office Phone Number=555-1, User ID=grace, "
                          "E-Mail Address=grace@example.org, Test Field=edited",
                          "Hopper: Last Name=Hopper, First Name=Walter, Office Phone Number=555-3, User ID=walter, "
                          "E-Mail Address=walter@example.org, Test Field="}));
}

QTEST_MAIN(RecordsOnSqliteTest)
#include "RecordsOnSqliteTest.moc"
