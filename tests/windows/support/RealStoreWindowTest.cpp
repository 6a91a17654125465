#include "support/RealStoreWindowTest.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"

#include <QTest>

using automation::Variant;

namespace windowtest {

void RealStoreWindowTest::setUp(BoxAnswer answer)
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // The server's one setting: where its store lives.
    qputenv("VALDRIN_ORVASTA_STORE", folder_->filePath(QStringLiteral("store.sqlite")).toUtf8());
    recordBoxes(boxes, std::move(answer));
    lateReleasesBefore = automation::releasesAfterUse();
}

void RealStoreWindowTest::tearDown()
{
    program.reset();
    stopRecordingBoxes();
    qunsetenv("VALDRIN_ORVASTA_STORE");
    folder_.reset();
    QCOMPARE(automation::releasesAfterUse(), lateReleasesBefore);
}

QString RealStoreWindowTest::storeFolder() const
{
    return folder_->path();
}

QStringList RealStoreWindowTest::ownBookEntries()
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

} // namespace windowtest
