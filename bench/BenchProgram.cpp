/*
 * Starts the program's windows on the bench book and keeps them shown for command benchmarks. Each
 * message box is answered OK and its text kept, and runWindowBenchmarks gives the benchmarks a
 * QApplication.
 */
#include "BenchProgram.h"

#include "BenchBooks.h"
#include "BenchReport.h"

#include "windows/AddressMainPelgar.h"
#include "windows/services/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

using namespace addressbook;

namespace benchbooks {

bool startOnBenchBook(Program &program)
{
    if (!program.createWindows())
        return false;
    TAddressBookPelgarMainForm &main = *program.AddressBookPelgarMainForm;
    main.AddressBookComboBox->setText(QString::fromLatin1(BookName));
    main.RefreshDisplay();
    return true;
}

ShownProgram::ShownProgram()
{
    MessageBoxes::setResponder([this](QMessageBox &shown) {
        lastBoxText_ = shown.text();
        return MessageBoxes::Answer::Ok;
    });
    started_ = startOnBenchBook(program_);
    if (started_)
        main().show();
}

ShownProgram::~ShownProgram()
{
    // Cleared so that no later box reaches the responder, which captures this.
    MessageBoxes::setResponder(nullptr);
}

int runWindowBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter)
{
    // A platform already named in the environment is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application lives until every selected benchmark has run.
    QApplication application(argc, argv);
    return runBenchmarks(argc, argv, reporter);
}

} // namespace benchbooks
