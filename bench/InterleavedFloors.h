#pragma once

#include "LateBoundCall.h"
#include "PlainObjectBook.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace benchbooks {

// A figure and its two call floors measured in turn, iteration by
// iteration: after each measured iteration, as many bare late-bound calls as
// it made, then as many of the same calls on plain objects. On a shared
// machine whose speed drifts from one second to the next, a floor timed
// beside its figure holds where one timed in another part of the run does
// not; the medians are reported.
//
//   InterleavedFloors floors(calls);
//   for (auto _ : state) {
//       const auto start = floors.start();
//       ...the measured work...
//       floors.stop(start);         // then, with the timing paused:
//       floors.measure();
//   }
//   floors.report(state);           // figure_ms, floor_ms, plain_ms
class InterleavedFloors {
public:
    using Clock = std::chrono::steady_clock;

    explicit InterleavedFloors(std::int64_t calls) : calls_(calls) {}

    Clock::time_point start() const { return Clock::now(); }
    void stop(Clock::time_point started)
    {
        figures_.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    void measure()
    {
        if (calls_ <= 0)
            return;
        bare_.push_back(timeBareCalls(calls_));
        plain_.push_back(timePlainCalls(calls_));
    }
    void report(benchmark::State &state) const
    {
        if (figures_.empty() || bare_.empty())
            return;
        state.counters["figure_ms"] = median(figures_) * 1e3;
        state.counters["floor_ms"] = median(bare_) * 1e3;
        state.counters["plain_ms"] = median(plain_) * 1e3;
    }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::int64_t calls_;
    std::vector<double> figures_;
    std::vector<double> bare_;
    std::vector<double> plain_;
};

} // namespace benchbooks
