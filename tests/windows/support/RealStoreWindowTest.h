#pragma once

#include "support/RecordedBoxes.h"
#include "support/WindowTest.h"

#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace windowtest {

// What the window tests on the real server module share: a fresh SQLite
// store in a temporary folder for every test, found by the server through
// its one setting, message boxes recorded, and at the end no reference
// released after automation use ended. A test class derives from it and
// calls setUp() from init() and tearDown() from cleanup(). It has no slots,
// so Qt Test runs only the test's own.
class RealStoreWindowTest : public WindowTest {
    Q_OBJECT

protected:
    // A new empty folder for the store, named in VALDRIN_ORVASTA_STORE;
    // boxes recorded (see recordBoxes); the count of late releases so far
    // noted. The program is the test's to create.
    void setUp(BoxAnswer answer = answerOk);
    // Ends the program; stops answering boxes, clears the setting and
    // removes the folder; then checks that nothing was released late.
    void tearDown();

    // The folder the store file lives in.
    QString storeFolder() const;
    // Each entry of the account's own book (the second) as
    // "Display: Name=Value, ...", read through a session of its own. Starts
    // and ends automation use on this thread: call it with no program
    // running.
    static QStringList ownBookEntries();

    std::uint64_t lateReleasesBefore = 0;

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace windowtest
