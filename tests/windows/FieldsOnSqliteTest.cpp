// Add Field and Delete Field on the real server module and a fresh SQLite
// store, the store read back through a new connection after each program
// has ended.
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/MessageBoxes.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include <QComboBox>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace addressbook;
using automation::Variant;

class FieldsOnSqliteTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addAndDeleteTheFieldAcrossABook();

private:
    // A program started on the store with the account's own book on display.
    std::unique_ptr<Program> startOnOwnBook();
    // Each entry of the own book as "Display: Name=Value, ...", read through
    // a connection of its own.
    QStringList readBack();

    std::unique_ptr<QTemporaryDir> folder;
    QStringList boxes;
};

void FieldsOnSqliteTest::init()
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

void FieldsOnSqliteTest::cleanup()
{
    MessageBoxes::setResponder(nullptr);
    qunsetenv("VALDRIN_ORVASTA_STORE");
}

std::unique_ptr<Program> FieldsOnSqliteTest::startOnOwnBook()
{
    auto program = std::make_unique<Program>();
    if (!program->createWindows())
        return nullptr;
    TAddressBookPelgarMainForm &main = *program->AddressBookPelgarMainForm;
    main.AddressBookComboBox->setEditText(main.AddressBookComboBox->itemText(1));
    main.RefreshDisplay();
    main.show();
    return program;
}

QStringList FieldsOnSqliteTest::readBack()
{
    QStringList out;
    automation::initialize();
    {
        const Variant session = automation::createObject("ValdrinOrvastaSession");
        session.invoke("Login", {Variant::omitted()});
        const Variant book = session.get("RootAccount").get("AddressBooks").call("Item", {Variant(2)});
        const Variant entries = book.get("AddressBookEntries");
        const int count = automation::toInt32(entries.get("Count"));
        for (int i = 1; i <= count; ++i) {
            const Variant entry = entries.call("Item", {Variant(i)});
            const Variant fields = entry.get("Fields");
            QStringList pairs;
            const int fieldCount = automation::toInt32(fields.get("Count"));
            for (int j = 1; j <= fieldCount; ++j) {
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

void FieldsOnSqliteTest::addAndDeleteTheFieldAcrossABook()
{
    const std::uint64_t lateReleases = automation::releasesAfterUse();
    {
        auto program = startOnOwnBook();
        QVERIFY(program);
        {
            // Three entries, the middle one without fields; released before
            // Exit ends automation use.
            const Variant entries = program->state.CurrentBook.get("AddressBookEntries");
            for (const char *name : {"Hopper", "Turing", "Lamarr"})
                entries.invoke("Add", {Variant(name)});
            for (int i : {1, 3}) {
                const Variant fields = entries.call("Item", {Variant(i)}).get("Fields");
                fields.invoke("Add", {Variant("Last Name"), Variant(1), Variant(i == 1 ? "Hopper" : "Lamarr")});
            }
        }
        TAddressBookPelgarMainForm &main = *program->AddressBookPelgarMainForm;
        main.RefreshDisplay();
        QCOMPARE(main.DisplayStringGrid->rowCount(), 4);

        QTest::mouseClick(main.AddFieldButton, Qt::LeftButton);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QCOMPARE(main.DisplayStringGrid->colCount(), 6);
        QCOMPARE(main.DisplayStringGrid->cell(5, 0), QStringLiteral("Test Field"));
        QCOMPARE(main.DisplayStringGrid->cell(5, 3), QStringLiteral("3"));

        // A second Add Field: the server refuses the second definition,
        // which the command ignores.
        QTest::mouseClick(main.AddFieldButton, Qt::LeftButton);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QTest::mouseClick(main.ExitButton, Qt::LeftButton);
    }
    QCOMPARE(readBack(), (QStringList{"Hopper: Last Name=Hopper, Test Field=1, Test Field=1",
                                      "Turing: Test Field=2, Test Field=2",
                                      "Lamarr: Last Name=Lamarr, Test Field=3, Test Field=3"}));

    {
        auto program = startOnOwnBook();
        QVERIFY(program);
        TAddressBookPelgarMainForm &main = *program->AddressBookPelgarMainForm;
        QCOMPARE(main.DisplayStringGrid->colCount(), 6);
        QTest::mouseClick(main.DeleteFieldButton, Qt::LeftButton);
        QTest::mouseClick(main.DeleteFieldButton, Qt::LeftButton);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QCOMPARE(main.DisplayStringGrid->colCount(), 5);
        // Nothing is left: the box at the first entry.
        QTest::mouseClick(main.DeleteFieldButton, Qt::LeftButton);
        QCOMPARE(boxes, QStringList{QStringLiteral("Information|The field \"Test Field\" has already been deleted "
                                                   "\rfrom this Address Book!")});
        QTest::mouseClick(main.ExitButton, Qt::LeftButton);
    }
    QCOMPARE(readBack(), (QStringList{"Hopper: Last Name=Hopper", "Turing: ", "Lamarr: Last Name=Lamarr"}));
    QCOMPARE(automation::releasesAfterUse(), lateReleases);
}

QTEST_MAIN(FieldsOnSqliteTest)
#include "FieldsOnSqliteTest.moc"
