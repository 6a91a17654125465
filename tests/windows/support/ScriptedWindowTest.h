#pragma once

#include "support/RecordedBoxes.h"
#include "support/WindowTest.h"

#include "ScriptedServer.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace windowtest {

// What every window test on the scripted server sets up and checks: a fresh
// server behind the registry, message boxes recorded, and at the end every
// reference the program took released, none after automation use ended.
// A test class derives from it and calls setUp() from init() and tearDown()
// from cleanup(). It has no slots, so Qt Test runs only the test's own.
class ScriptedWindowTest : public WindowTest {
    Q_OBJECT

protected:
    // A new server holding books, installed under the session's ProgID;
    // boxes recorded (see recordBoxes); the count of late releases so far
    // noted. The program is the test's to create.
    void setUp(std::vector<scripted::Book> books = {}, BoxAnswer answer = answerOk, BoxText text = titleAndText);
    // Ends the program and checks what it released; then stops answering
    // boxes and drops the server, also when a check failed.
    void tearDown();

    // The server's book at index, as it holds it now.
    scripted::Book &serverBook(std::size_t index) const { return server->books().at(index); }
    // The names of the server's books, in order.
    QStringList serverBookNames() const;

    std::unique_ptr<scripted::ScriptedServer> server;
    std::uint64_t lateReleasesBefore = 0;

private:
    void checkEveryReferenceReleased();
};

} // namespace windowtest
