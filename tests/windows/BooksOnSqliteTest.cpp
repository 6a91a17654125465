// Address books on the real server module and a fresh SQLite store: a book
// added through the dialog, shown and deleted, and the server's refusals
// reaching the user as failure reports.
#include "windows/AddAddressBook.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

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
    void startWithTheDialog();
};

void BooksOnSqliteTest::init()
{
    setUp(windowtest::answerYesOrOk); // a fresh store for every test
    program = std::make_unique<Program>();
}

void BooksOnSqliteTest::cleanup()
{
    tearDown();
}

void BooksOnSqliteTest::startWithTheDialog()
{
    startWithoutBoxes();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    click(main().AddAddressBookButton);
    QVERIFY(addBookDialog().isVisible());
}

void BooksOnSqliteTest::addShowAndDeleteABook()
{
    startWithTheDialog();
    const QStringList before = itemsOf(combo());
    QCOMPARE(before.size(), 2); // the directory and the account's own book

    QTest::keyClicks(addBookDialog().AddressBookEdit, "Friends");
    click(addBookDialog().AddButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QCOMPARE(itemsOf(combo()), before + QStringList{"Friends"});
    click(addBookDialog().CancelButton);
    QCOMPARE(main().AddressBookLabel->text(), "Friends");
    QCOMPARE(main().NumRecordsEdit->text(), "0");
    QCOMPARE(grid().rowCount(), 2);

    click(main().DeleteAddressBookButton);
    QCOMPARE(boxes, QStringList{"Confirm|Delete Friends?"});
    QCOMPARE(itemsOf(combo()), before);
    QCOMPARE(combo().currentText(), before.first());
    QCOMPARE(main().AddressBookLabel->text(), before.first());
    QCOMPARE(main().NumRecordsEdit->text(), "1"); // the directory lists the one account

    // Gone from the store, not only from the list: a fresh start agrees.
    program.reset();
    program = std::make_unique<Program>();
    QVERIFY(program->createWindows());
    QCOMPARE(itemsOf(combo()), before);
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

    startWithTheDialog();
    const QStringList before = itemsOf(combo());
    if (ownBookName)
        QTest::keyClicks(addBookDialog().AddressBookEdit, before.last());
    click(addBookDialog().AddButton);

    QCOMPARE(boxes.size(), 1);
    const QString report = boxes.first();
    QVERIFY2(report.startsWith(QApplication::applicationName() + '|'), qPrintable(report));
    QVERIFY2(report.contains(reason) && report.endsWith('.'), qPrintable(report));
    QCOMPARE(itemsOf(combo()), before);
    QCOMPARE(combo().currentText(), before.first());
    QVERIFY(addBookDialog().AddButton->isEnabled());
    QCOMPARE(addBookDialog().CancelButton->text(), "Cancel");
}

QTEST_MAIN(BooksOnSqliteTest)
#include "BooksOnSqliteTest.moc"
