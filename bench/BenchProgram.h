#pragma once

#include "windows/Program.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace addressbook {
class TAddressBookPelgarMainForm;
}

// The program's windows in a benchmark, started on whichever server is
// installed, with the bench book on display.
namespace benchbooks {

// Creates the windows (the session logged in, the first book shown), then
// names the bench book in the drop-down and refreshes the display, as the
// window does after a user picks it. False when start-up failed.
bool startOnBenchBook(addressbook::Program &program);

// A program started on the bench book with its main window shown, for
// measuring commands. Every message box is answered OK and its text kept,
// so that a measurement can tell that a round went wrong.
class ShownProgram {
public:
    ShownProgram();
    ~ShownProgram();
    ShownProgram(const ShownProgram &) = delete;
    ShownProgram &operator=(const ShownProgram &) = delete;

    bool started() const { return started_; }
    addressbook::Program &program() { return program_; }
    addressbook::TAddressBookPelgarMainForm &main() { return *program_.AddressBookPelgarMainForm; }
    // The text of the last box shown; empty while none has been.
    const QString &lastBoxText() const { return lastBoxText_; }

private:
    addressbook::Program program_;
    QString lastBoxText_;
    bool started_ = false;
};

// runBenchmarks (BenchReport.h) with a QApplication for the windows, on the
// offscreen platform unless QT_QPA_PLATFORM names another.
int runWindowBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr);

} // namespace benchbooks
