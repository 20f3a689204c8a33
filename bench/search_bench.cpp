// The search next to the straightforward loop that it must beat: a 64-bit
// remainder for every divisor. Read the ratios within one run.

#include "prime_search.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr std::int64_t TopFirst = 2147283648;
constexpr std::int64_t TopLast = 2147483647;
constexpr std::int64_t TenMillion = 10'000'000;

class CountingSink final : public primora::PrimeSink {
public:
    void Receive(std::string_view decimalText) override {
        ++count;
        benchmark::DoNotOptimize(decimalText.data());
    }
    std::int64_t count = 0;
};

std::int64_t BaselineCount(std::int64_t first, std::int64_t last) {
    std::int64_t count = 0;
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        const auto bound = static_cast<std::int64_t>(std::floor(std::sqrt(double(candidate))));
        bool prime = true;
        for (std::int64_t divisor = 2; divisor <= bound; ++divisor) {
            if (candidate % divisor == 0) {
                prime = false;
                break;
            }
        }
        count += prime;
    }
    return count;
}

void Search(benchmark::State& state, std::int64_t first, std::int64_t last) {
    for (auto _ : state) {
        CountingSink sink;
        primora::FindPrimesBetween(first, last, sink);
        state.counters["primes"] = static_cast<double>(sink.count);
    }
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(last - first + 1), benchmark::Counter::kIsRate);
}

void Baseline(benchmark::State& state, std::int64_t first, std::int64_t last) {
    for (auto _ : state) {
        const std::int64_t count = BaselineCount(first, last);
        benchmark::DoNotOptimize(count);
        state.counters["primes"] = static_cast<double>(count);
    }
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(last - first + 1), benchmark::Counter::kIsRate);
}

void BM_FindPrimesTo10M(benchmark::State& state) { Search(state, 2, TenMillion); }
void BM_BaselineTo10M(benchmark::State& state) { Baseline(state, 2, TenMillion); }
void BM_FindPrimesTopWindow(benchmark::State& state) { Search(state, TopFirst, TopLast); }
void BM_BaselineTopWindow(benchmark::State& state) { Baseline(state, TopFirst, TopLast); }

} // namespace

BENCHMARK(BM_FindPrimesTo10M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BaselineTo10M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindPrimesTopWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BaselineTopWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
