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

private:
    Repetitions kept_;
    std::map<std::string, Run> runs_;
};

// The body of a benchmark program's main(): runs the benchmarks the command
// line selects, printed through reporter, or the console's own when null.
int runBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr);

} // namespace benchbooks
