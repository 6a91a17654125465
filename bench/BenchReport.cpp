#include "BenchReport.h"

#include <unistd.h>

namespace benchbooks {

TableReporter::TableReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

void TableReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
        if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            runs_.insert_or_assign(run.benchmark_name(), run);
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
