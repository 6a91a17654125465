// Address books on the real server module and a fresh SQLite store: a book
// added through the dialog, shown and deleted, and the server's refusals
// reaching the user as failure reports.
#include "windows/AddAddressBook.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Runtime.h"

#include "support/RealStoreWindowTest.h"
#include "support/TextLists.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace addressbook;
using windowtest::itemsOf;

class BooksOnSqliteTest : public windowtest::RealStoreWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addShowAndDeleteABook();
    void refusedNameIsReportedAndChangesNothing_data();
    void refusedNameIsReportedAndChangesNothing();

private:
    void start();
    TAddressBookPelgarMainForm &main() { return *program->AddressBookPelgarMainForm; }
    TAddAddressBookForm &dialog() { return *program->AddAddressBookForm; }

    std::unique_ptr<Program> program;
    std::uint64_t lateReleasesBefore = 0;
};

void BooksOnSqliteTest::init()
{
    setUp(windowtest::answerYesOrOk); // a fresh store for every test
    lateReleasesBefore = automation::releasesAfterUse();
    program = std::make_unique<Program>();
}

void BooksOnSqliteTest::cleanup()
{
    program.reset();
    tearDown();
    QCOMPARE(automation::releasesAfterUse(), lateReleasesBefore);
}

void BooksOnSqliteTest::start()
{
    QVERIFY(program->createWindows());
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    QTest::mouseClick(main().AddAddressBookButton, Qt::LeftButton);
    QVERIFY(dialog().isVisible());
}

void BooksOnSqliteTest::addShowAndDeleteABook()
{
    start();
    const QStringList before = itemsOf(*main().AddressBookComboBox);
    QCOMPARE(before.size(), 2); // the directory and the account's own book

    QTest::keyClicks(dialog().AddressBookEdit, "Friends");
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QCOMPARE(itemsOf(*main().AddressBookComboBox), before + QStringList{"Friends"});
    QTest::mouseClick(dialog().CancelButton, Qt::LeftButton);
    QCOMPARE(main().AddressBookLabel->text(), "Friends");
    QCOMPARE(main().NumRecordsEdit->text(), "0");
    QCOMPARE(main().DisplayStringGrid->rowCount(), 2);

    QTest::mouseClick(main().DeleteAddressBookButton, Qt::LeftButton);
    QCOMPARE(boxes, QStringList{"Confirm|Delete Friends?"});
    QCOMPARE(itemsOf(*main().AddressBookComboBox), before);
    QCOMPARE(main().AddressBookComboBox->currentText(), before.first());
    QCOMPARE(main().AddressBookLabel->text(), before.first());
    QCOMPARE(main().NumRecordsEdit->text(), "1"); // the directory lists the one account

    // Gone from the store, not only from the list: a fresh start agrees.
    program.reset();
    program = std::make_unique<Program>();
    QVERIFY(program->createWindows());
    QCOMPARE(itemsOf(*main().AddressBookComboBox), before);
}

void BooksOnSqliteTest::refusedNameIsReportedAndChangesNothing_data()
{
    QTest::addColumn<bool>("ownBookName"); // else the empty name
    QTest::addColumn<QString>("reason");

    QTest::newRow("an empty name") << false << "empty";
    QTest::newRow("the name of a book the account has") << true << "already";
}

void BooksOnSqliteTest::refusedNameIsReportedAndChangesNothing()
{
    QFETCH(bool, ownBookName);
    QFETCH(QString, reason);

    start();
    const QStringList before = itemsOf(*main().AddressBookComboBox);
    if (ownBookName)
        QTest::keyClicks(dialog().AddressBookEdit, before.last());
    QTest::mouseClick(dialog().AddButton, Qt::LeftButton);

    QCOMPARE(boxes.size(), 1);
    const QString report = boxes.first();
    QVERIFY2(report.startsWith(QApplication::applicationName() + '|'), qPrintable(report));
    QVERIFY2(report.contains(reason) && report.endsWith('.'), qPrintable(report));
    QCOMPARE(itemsOf(*main().AddressBookComboBox), before);
    QCOMPARE(main().AddressBookComboBox->currentText(), before.first());
    QVERIFY(dialog().AddButton->isEnabled());
    QCOMPARE(dialog().CancelButton->text(), "Cancel");
}

QTEST_MAIN(BooksOnSqliteTest)
#include "BooksOnSqliteTest.moc"
