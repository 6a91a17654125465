#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// What every benchmark program prints and how it runs.
namespace benchbooks {

// The console's own output, then a table printed after the run from the
// runs it kept: each iteration run that finished without an error, by its
// full name. Colours only on a terminal, so logs stay plain.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // What stands for a benchmark run with --benchmark_repetitions: its last
    // repetition, or the median of them all.
    enum class Repetitions { Last, Median };

    explicit TableReporter(Repetitions kept = Repetitions::Last);

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

protected:
    virtual void printTable() = 0;

    // By full name (run_name.str()), in name order; a name run again keeps
    // its last run, or its median when one is kept.
    const std::map<std::string, Run> &runs() const { return runs_; }
    // The first kept run named "function/arguments" ("BM_AddRecord_Sqlite/1000"),
    // or of the function alone ("BM_FsyncFloor_InsertCommit"); null when
    // none ran.
    const Run *find(const std::string &name) const;
    // The real time per iteration of find(name) in seconds, whatever unit it
    // was printed in; 0 when it did not run.
    double seconds(const std::string &name) const;
    // A user counter of find(name); 0 when the run or the counter is missing.
    double counter(const std::string &name, const std::string &counterName) const;

private:
    Repetitions kept_;
    std::map<std::string, Run> runs_;
};

// One line of the run's summary: a goal, its figure, the baseline measured
// beside it in the same run, and the ratio the goal allows (figure / baseline
// at most `allowed`). Printed at once, and appended (tab-separated) to the
// file that $BENCH_SUMMARY names, which scripts/bench.sh prints as one table
// at the end of the run; nothing is appended when it is unset. A figure or
// baseline of 0 (a run that failed or was left out) is written as "not
// measured", so a goal never drops out of the table unseen.
struct Goal {
    std::string goal;         // what is measured, e.g. "Refresh, 1,000 x 8 book, SQLite"
    double figure = 0;        // in `unit`
    std::string baselineName; // what the baseline is, e.g. "111,002 calls x late-bound call"
    double baseline = 0;      // in `unit`
    std::string unit;         // "ms", "us", "MB"
    double allowed = 1.5;     // the largest ratio that meets the goal
};
void recordGoal(const Goal &goal);

// The body of a benchmark program's main(): runs the benchmarks the command
// line selects, printed through reporter, or the console's own when null.
int runBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr);

} // namespace benchbooks
