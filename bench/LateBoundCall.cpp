// One late-bound call alone: the member resolved by name, invoked, and its
// integer result converted, on the smallest server object there is.
#include "LateBoundCall.h"

#include "automation/Conversions.h"
#include "automation/Runtime.h"
#include "automation/ServerObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

using automation::Variant;

namespace {

// One read-only property.
class Counter final : public automation::ServerObject {
public:
    static constexpr automation::DispId CountId = 1;

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {
            {"Name", 0, automation::PropertyGet | automation::Method, 0, 0},
            {"Count", CountId, automation::PropertyGet | automation::Method, 0, 0},
        };
        return table;
    }
    void invokeMember(automation::DispId, unsigned, std::span<Variant>, Variant *result) override
    {
        setResult(result, Variant(std::int32_t(42)));
    }
};

void BM_LateBoundCall(benchmark::State &state)
{
    automation::initialize();
    {
        const Variant counter = Variant::adopt(new Counter);
        for (auto _ : state)
            benchmark::DoNotOptimize(automation::toInt32(counter.get("Count")));
    }
    automation::uninitialize();
    state.SetLabel("resolve + invoke + integer result");
}

} // namespace

// Real time, as every figure it is the floor of.
BENCHMARK(BM_LateBoundCall)->UseRealTime();

namespace benchbooks {

double timeBareCalls(std::int64_t calls)
{
    automation::initialize();
    double seconds = 0;
    {
        const Variant counter = Variant::adopt(new Counter);
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < calls; ++i)
            benchmark::DoNotOptimize(automation::toInt32(counter.get("Count")));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    automation::uninitialize();
    return seconds;
}

} // namespace benchbooks
