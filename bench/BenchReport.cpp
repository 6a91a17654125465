/*
 * Prints the console's results and then a program's own table. TableReporter passes each batch of
 * runs to the console reporter and keeps the clean iteration runs, or their medians, by full name.
 * At Finalize it calls printTable, which reads them back through find, seconds and counter.
 * recordGoal prints one verdict line per goal and can append it to a summary file.
 */
#include "BenchReport.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace benchbooks {

// A terminal gets the default coloured output; anything else gets plain tabular output.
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
        // Runs with errors are dropped, and insert_or_assign lets a later run of the same name
        // replace an earlier one, so with Last the final repetition stays.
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
    // The map is in name order, so the first match in that order wins; a run without arguments
    // matches only its bare function name.
    for (const auto &[fullName, run] : runs_) {
        const std::string &function = run.run_name.function_name;
        if (name == function || (!run.run_name.args.empty() && name == function + "/" + run.run_name.args))
            return &run;
    }
    return nullptr;
}

double TableReporter::seconds(const std::string &name) const
{
    const Run *run = find(name);
    // GetAdjustedRealTime is per iteration in the run's own unit: 12.5 in milliseconds, divided by
    // the multiplier 1e3, gives 0.0125 s.
    return run ? run->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run->time_unit) : 0;
}

double TableReporter::counter(const std::string &name, const std::string &counterName) const
{
    const Run *run = find(name);
    if (!run)
        return 0;
    const auto found = run->counters.find(counterName);
    return found == run->counters.end() ? 0 : found->second.value;
}

namespace {

std::string figureText(double value, const std::string &unit)
{
    if (value <= 0)
        return "not measured";
    char text[64];
    // For example, 3.14159 prints as "3.142 ms" and 250 as "250.0 ms".
    std::snprintf(text, sizeof text, value < 10 ? "%.3f %s" : "%.1f %s", value, unit.c_str());
    return text;
}

} // namespace

void recordGoal(const Goal &goal)
{
    const bool measured = goal.figure > 0 && goal.baseline > 0;
    const double ratio = measured ? goal.figure / goal.baseline : 0;
    char ratioText[32] = "-";
    if (measured)
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
    char allowedText[32];
    std::snprintf(allowedText, sizeof allowedText, "<= %.1fx", goal.allowed);
    // Figure 150 against baseline 100 gives 1.50x, which is met at an allowed 1.5; a zero on
    // either side gives NOT MEASURED.
    const char *verdict = !measured ? "NOT MEASURED" : ratio <= goal.allowed ? "met" : "NOT MET";
    const std::string figure = figureText(goal.figure, goal.unit);
    const std::string baseline = figureText(goal.baseline, goal.unit);

    std::printf("goal: %s: %s vs %s (%s) = %s, allowed %s: %s\n", goal.goal.c_str(), figure.c_str(),
                baseline.c_str(), goal.baselineName.c_str(), ratioText, allowedText, verdict);
    std::fflush(stdout);
    // Appends only when the variable is set and non-empty; a file that will not open is skipped
    // without notice.
    if (const char *path = std::getenv("BENCH_SUMMARY"); path && *path) {
        if (FILE *file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", goal.goal.c_str(), figure.c_str(),
                         goal.baselineName.c_str(), baseline.c_str(), ratioText, allowedText, verdict);
            std::fclose(file);
        }
    }
}

int runBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    // Returns 0 whatever the benchmarks did.
    return 0;
}

} // namespace benchbooks
