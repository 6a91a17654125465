// Add Record, Edit Record and Delete Record on the real server module and a
// fresh SQLite store, the store read back through a new connection after the
// program has ended.
#include "windows/AddRecord.h"
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/MessageBoxes.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace addressbook;
using automation::Variant;

class RecordsOnSqliteTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addEditAndDeleteReachTheStore();

private:
    // Each entry of the account's own book as "Display: Name=Value, ...",
    // read through a connection of its own.
    QStringList readBack();
    void typeRecord(TAddRecordForm &dialog, const QStringList &values);

    std::unique_ptr<QTemporaryDir> folder;
    QStringList boxes;
};

void RecordsOnSqliteTest::init()
{
    folder = std::make_unique<QTemporaryDir>(); // a fresh store for every test
    QVERIFY(folder->isValid());
    qputenv("VALDRIN_ORVASTA_STORE", folder->filePath(QStringLiteral("store.sqlite")).toUtf8());
    boxes.clear();
    MessageBoxes::setResponder([this](QMessageBox &box) {
        boxes << box.windowTitle() + QLatin1Char('|') + box.text();
        return MessageBoxes::Answer::Ok;
    });
}

void RecordsOnSqliteTest::cleanup()
{
    MessageBoxes::setResponder(nullptr);
    qunsetenv("VALDRIN_ORVASTA_STORE");
}

QStringList RecordsOnSqliteTest::readBack()
{
    QStringList out;
    automation::initialize();
    {
        const Variant session = automation::createObject("ValdrinOrvastaSession");
        session.invoke("Login", {Variant::omitted()});
        const Variant book = session.get("RootAccount").get("AddressBooks").call("Item", {Variant(2)});
        const Variant entries = book.get("AddressBookEntries");
        const int n = automation::toInt32(entries.get("Count"));
        for (int i = 1; i <= n; ++i) {
            const Variant entry = entries.call("Item", {Variant(i)});
            const Variant fields = entry.get("Fields");
            QStringList pairs;
            const int k = automation::toInt32(fields.get("Count"));
            for (int j = 1; j <= k; ++j) {
                const Variant f = fields.call("Item", {Variant(j)});
                pairs << QString::fromStdString(automation::toText(f.get("Name")) + "=" +
                                                automation::toText(f.get("Value")));
            }
            out << QString::fromStdString(automation::toText(entry.get("DisplayName"))) + ": " +
                       pairs.join(QStringLiteral(", "));
        }
    }
    automation::uninitialize();
    return out;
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
    QCOMPARE(readBack(),
             (QStringList{"Hopper: Last Name=Murray, First Name=Grace B., Office Phone Number=555-1, User ID=grace, "
                          "E-Mail Address=grace@example.org, Test Field=edited",
                          "Hopper: Last Name=Hopper, First Name=Walter, Office Phone Number=555-3, User ID=walter, "
                          "E-Mail Address=walter@example.org, Test Field="}));
}

QTEST_MAIN(RecordsOnSqliteTest)
#include "RecordsOnSqliteTest.moc"
