// The search next to the straightforward loop that it must beat: a 64-bit
// remainder for every divisor. The baseline runs first; every search after it
// in the same window shows its speed-up over it as the counter "x_baseline".

#include "counting_sink.h"
#include "prime_search.h"
#include "search_targets.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace {

using primora::SearchTarget;

constexpr std::int64_t TopFirst = 2147283648;
constexpr std::int64_t TopLast = 2147483647;
constexpr std::int64_t TenMillion = 10'000'000;

struct Window {
    const char* name;
    std::int64_t first;
    std::int64_t last;
};

constexpr Window To10M = {"To10M", 2, TenMillion};
constexpr Window TopWindow = {"TopWindow", TopFirst, TopLast};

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

// Seconds per run of the baseline, by window name.
std::map<std::string, double>& BaselineSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Times each run of `search` (which returns the number of primes) and sets
// the counters; returns the mean seconds per run.
template <typename Search>
double TimeRuns(benchmark::State& state, const Window& window, Search search) {
    double total = 0;
    std::int64_t primes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        primes = search();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
    }
    state.counters["primes"] = static_cast<double>(primes);
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(window.last - window.first + 1),
                           benchmark::Counter::kIsIterationInvariantRate);
    return total / static_cast<double>(state.iterations());
}

void ShowSpeedUp(benchmark::State& state, const Window& window, double seconds) {
    const auto baseline = BaselineSeconds().find(window.name);
    if (baseline != BaselineSeconds().end())
        state.counters["x_baseline"] = baseline->second / seconds;
}

void RunBaseline(benchmark::State& state, Window window) {
    BaselineSeconds()[window.name] =
        TimeRuns(state, window, [&] { return BaselineCount(window.first, window.last); });
}

// FindPrimes itself, with the kernel it picks.
void RunFindPrimes(benchmark::State& state, Window window) {
    const double seconds = TimeRuns(state, window, [&] {
        CountingSink sink;
        if (window.first == 2)
            primora::FindPrimes(static_cast<primora::Limit>(window.last), sink);
        else
            primora::FindPrimesBetween(window.first, window.last, sink);
        return sink.count;
    });
    ShowSpeedUp(state, window, seconds);
}

void RunKernel(benchmark::State& state, Window window, SearchTarget target) {
    const double seconds = TimeRuns(state, window, [&] {
        CountingSink sink;
        primora::FindPrimesBetween(window.first, window.last, sink, target);
        return sink.count;
    });
    ShowSpeedUp(state, window, seconds);
}

void RegisterWindow(const Window& window) {
    const std::string suffix = std::string("/") + window.name;
    benchmark::RegisterBenchmark(("Baseline" + suffix).c_str(), RunBaseline, window)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(
        ("FindPrimes" + suffix + "/best=" + std::string(primora::ActiveSearchTarget().name))
            .c_str(),
        RunFindPrimes, window)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    for (const SearchTarget& target : primora::CompiledSearchTargets()) {
        if (!primora::SearchTargetAvailable(target))
            continue;
        benchmark::RegisterBenchmark(("Kernel" + suffix + "/" + std::string(target.name)).c_str(),
                                     RunKernel, window, target)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterWindow(TopWindow);
    RegisterWindow(To10M);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
