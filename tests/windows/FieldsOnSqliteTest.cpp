// Add Field and Delete Field on the real server module and a fresh SQLite
// store, the store read back through a new connection after each program
// has ended.
#include "windows/AddressMainPelgar.h"
#include "windows/Program.h"
#include "windows/controls/PushButton.h"
#include "windows/controls/StringGrid.h"

#include "automation/Runtime.h"

#include "support/RealStoreWindowTest.h"

#include <QComboBox>
#include <QTest>

#include <memory>

using namespace addressbook;
using automation::Variant;

class FieldsOnSqliteTest : public windowtest::RealStoreWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addAndDeleteTheFieldAcrossABook();

private:
    // A program started on the store with the account's own book on display.
    std::unique_ptr<Program> startOnOwnBook();
};

void FieldsOnSqliteTest::init()
{
    setUp(); // a fresh store for every test
}

void FieldsOnSqliteTest::cleanup()
{
    tearDown();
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
    QCOMPARE(ownBookEntries(), (QStringList{"Hopper: Last Name=Hopper, Test Field=1, Test Field=1",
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
    QCOMPARE(ownBookEntries(), (QStringList{"Hopper: Last Name=Hopper", "Turing: ", "Lamarr: Last Name=Lamarr"}));
    QCOMPARE(automation::releasesAfterUse(), lateReleases);
}

QTEST_MAIN(FieldsOnSqliteTest)
#include "FieldsOnSqliteTest.moc"
