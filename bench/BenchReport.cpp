#include "BenchReport.h"

#include <unistd.h>

namespace benchbooks {

TableReporter::TableReporter(Repetitions kept)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), kept_(kept)
{
}

void TableReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // The median comes after the repetitions and takes their place.
        const bool median = kept_ == Repetitions::Median && run.run_type == Run::RT_Aggregate &&
                            run.aggregate_name == "median";
        if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred)
            runs_.insert_or_assign(run.run_name.str(), run);
    }
}

void TableReporter::Finalize()
{
    ConsoleReporter::Finalize();
    printTable();
}

const TableReporter::Run *TableReporter::find(const std::string &name) const
{
    for (const auto &[fullName, run] : runs_) {
        const std::string &function = run.run_name.function_name;
        if (name == function || (!run.run_name.args.empty() && name == function + "/" + run.run_name.args))
            return &run;
    }
    return nullptr;
}

int runBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchbooks
