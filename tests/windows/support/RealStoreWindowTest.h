#pragma once

#include "support/RecordedBoxes.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace windowtest {

// What the window tests on the real server module share: a fresh SQLite
// store in a temporary folder for every test, found by the server through
// its one setting, and message boxes recorded. A test class derives from it
// and calls setUp() from init() and tearDown() from cleanup(). It has no
// slots, so Qt Test runs only the test's own.
class RealStoreWindowTest : public QObject {
    Q_OBJECT

protected:
    // A new empty folder for the store, named in VALDRIN_ORVASTA_STORE;
    // boxes recorded (see recordBoxes).
    void setUp(BoxAnswer answer = answerOk);
    // Stops answering boxes, clears the setting and removes the folder.
    void tearDown();

    // The folder the store file lives in.
    QString storeFolder() const;
    // Each entry of the account's own book (the second) as
    // "Display: Name=Value, ...", read through a session of its own. Starts
    // and ends automation use on this thread: call it with no program
    // running.
    static QStringList ownBookEntries();

    QStringList boxes; // "title|text" of every box shown, in order

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace windowtest
