// The window program and another program on one SQLite store: the other is
// a second session of the real server module, with a connection of its own,
// changing the store between the program's refresh and its command.
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"
#include "windows/services/ApplicationTitle.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include "support/RealStoreWindowTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace addressbook;
using automation::Variant;

namespace {

// The other program's view of the account's own book "Team".
struct OtherProgram {
    Variant session = automation::createObject("ValdrinOrvastaSession");
    Variant books;

    OtherProgram()
    {
        session.invoke("Login", {Variant::omitted()});
        books = session.get("RootAccount").get("AddressBooks");
    }
    Variant team() const
    {
        const int count = automation::toInt32(books.get("Count"));
        for (int i = 1; i <= count; ++i) {
            Variant book = books.call("Item", {Variant(i)});
            if (automation::toText(book.get("Name")) == "Team")
                return book.get("AddressBookEntries");
        }
        return Variant();
    }
    void deleteNamed(const std::string &name) const
    {
        const Variant entries = team();
        const int count = automation::toInt32(entries.get("Count"));
        for (int i = 1; i <= count; ++i) {
            Variant entry = entries.call("Item", {Variant(i)});
            if (automation::toText(entry.get("DisplayName")) == name)
                return entry.invoke("Delete");
        }
    }
    // "Name: Last Name" of each entry, in order.
    QStringList entries() const
    {
        QStringList out;
        const Variant all = team();
        const int count = automation::toInt32(all.get("Count"));
        for (int i = 1; i <= count; ++i) {
            const Variant entry = all.call("Item", {Variant(i)});
            QString line = QString::fromStdString(automation::toText(entry.get("DisplayName")));
            const Variant fields = entry.get("Fields");
            const int n = automation::toInt32(fields.get("Count"));
            for (int j = 1; j <= n; ++j)
                line += QStringLiteral(" ") +
                        QString::fromStdString(automation::toText(fields.call("Item", {Variant(j)}).get("Value")));
            out << line;
        }
        return out;
    }
};

} // namespace

class TwoProgramsOnSqliteTest : public windowtest::RealStoreWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deleteRecordNeverDeletesAnotherEntry_data();
    void deleteRecordNeverDeletesAnotherEntry();
    void editRecordWritesOnlyTheRowsEntry();
    void booksMadeElsewhereReachTheDropDown();

private:
    // The program started on "Team" (Alpha to Echo, each with its last name
    // as a field), made by the other program, with Bravo's row selected.
    void startOnTeam(OtherProgram &other);
};

void TwoProgramsOnSqliteTest::init()
{
    setUp(); // a fresh store for every test
    program = std::make_unique<Program>();
}

void TwoProgramsOnSqliteTest::cleanup()
{
    tearDown();
}

void TwoProgramsOnSqliteTest::startOnTeam(OtherProgram &other)
{
    Variant team = other.books.call("Add", {Variant("Team")}).get("AddressBookEntries");
    for (const char *name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
        team.call("Add", {Variant(name)}).get("Fields").call("Add", {Variant("Last Name"), Variant(1), Variant(name)});
    startShown();
    typeBookName(QStringLiteral("Team"));
    QCOMPARE(grid().cell(0, 2), QStringLiteral("Bravo"));
    grid().setRow(2);
}

void TwoProgramsOnSqliteTest::deleteRecordNeverDeletesAnotherEntry_data()
{
    QTest::addColumn<QString>("deletedElsewhere");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("nothing") << QString() << QStringList{"Alpha Alpha", "Charlie Charlie", "Delta Delta", "Echo Echo"};
    QTest::newRow("an entry above") << QStringLiteral("Alpha")
                                    << QStringList{"Bravo Bravo", "Charlie Charlie", "Delta Delta", "Echo Echo"};
    QTest::newRow("the row's entry") << QStringLiteral("Bravo")
                                     << QStringList{"Alpha Alpha", "Charlie Charlie", "Delta Delta", "Echo Echo"};
}

void TwoProgramsOnSqliteTest::deleteRecordNeverDeletesAnotherEntry()
{
    QFETCH(QString, deletedElsewhere);
    QFETCH(QStringList, left);
    // The program creates the automation runtime; the other program shares it.
    automation::initialize();
    {
        OtherProgram other;
        startOnTeam(other);
        if (!deletedElsewhere.isEmpty())
            other.deleteNamed(deletedElsewhere.toStdString());

        click(main().DeleteRecordButton);

        QCOMPARE(other.entries(), left);
        if (deletedElsewhere.isEmpty()) {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        } else {
            QCOMPARE(boxes.size(), 1);
            QVERIFY(boxes.first().contains(QStringLiteral("changed by another program")));
            QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("4"));
            QCOMPARE(grid().cell(0, 1), left.first().section(' ', 0, 0));
        }
        program.reset();
    }
    automation::uninitialize();
}

void TwoProgramsOnSqliteTest::editRecordWritesOnlyTheRowsEntry()
{
    automation::initialize();
    {
        OtherProgram other;
        startOnTeam(other);

        // Nothing changed elsewhere: Update writes into Bravo.
        click(main().EditRecordButton);
        QCOMPARE(recordDialog().LastNameEdit->text(), QStringLiteral("Bravo"));
        retype(recordDialog().LastNameEdit, QStringLiteral("Bravo2"));
        click(recordDialog().AddButton);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QVERIFY(other.entries().at(1).startsWith(QStringLiteral("Bravo Bravo2")));

        // Alpha deleted elsewhere: the dialog does not open on Charlie.
        other.deleteNamed("Alpha");
        click(main().EditRecordButton);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!recordDialog().isVisible());
        QCOMPARE(grid().cell(0, 2), QStringLiteral("Charlie"));
        QVERIFY(other.entries().contains(QStringLiteral("Charlie Charlie")));
        program.reset();
    }
    automation::uninitialize();
}

void TwoProgramsOnSqliteTest::booksMadeElsewhereReachTheDropDown()
{
    automation::initialize();
    {
        OtherProgram other;
        startShown();
        QCOMPARE(combo().count(), 2);

        other.books.call("Add", {Variant("Made Elsewhere")});
        typeBookName(QStringLiteral("Made Elsewhere"));
        QCOMPARE(main().AddressBookLabel->text(), QStringLiteral("Made Elsewhere"));
        QCOMPARE(combo().count(), 3);

        // Deleted and made again elsewhere: still reachable, with its new entry.
        const int count = automation::toInt32(other.books.get("Count"));
        other.books.call("Item", {Variant(count)}).invoke("Delete");
        other.books.call("Add", {Variant("Made Elsewhere")}).get("AddressBookEntries").call("Add", {Variant("New")});
        main().RefreshDisplay();
        QCOMPARE(main().NumRecordsEdit->text(), QStringLiteral("1"));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        program.reset();
    }
    automation::uninitialize();
}

QTEST_MAIN(TwoProgramsOnSqliteTest)
#include "TwoProgramsOnSqliteTest.moc"
