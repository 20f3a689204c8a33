// The search next to the straightforward loop that it must beat: a 64-bit
// remainder for every divisor. The baseline runs first; every search after it
// in the same window shows its speed-up over it as the counter "x_baseline".
// In the top window, where every prime reads the divisor table's inverses
// from the second-level cache, each run of a kernel is followed by a plain
// streaming read of a buffer of the table's size with the same target's loads
// on the same core ("stream_GB/s"). "of_ceiling" is the time that this rate
// allows for the inverse words that the window needs (one per remainder that
// the baseline makes) over the kernel's time.

#include "counting_sink.h"
#include "divisibility.h"
#include "prime_search.h"
#include "search_targets.h"
#include "stream_ceiling.h"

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

struct BaselineResult {
    std::int64_t primes = 0;
    std::int64_t remainders = 0;
};

BaselineResult RunBaselineSearch(std::int64_t first, std::int64_t last) {
    BaselineResult result;
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        const auto bound = static_cast<std::int64_t>(std::floor(std::sqrt(double(candidate))));
        bool prime = true;
        std::int64_t divisor = 2;
        for (; divisor <= bound; ++divisor) {
            if (candidate % divisor == 0) {
                prime = false;
                break;
            }
        }
        result.primes += prime;
        result.remainders += prime ? bound - 1 : divisor - 1;
    }
    return result;
}

// Seconds per run of the baseline, by window name.
std::map<std::string, double>& BaselineSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Remainders of the baseline, by window name.
std::map<std::string, std::int64_t>& BaselineRemainders() {
    static std::map<std::string, std::int64_t> remainders;
    return remainders;
}

std::int64_t Remainders(const Window& window) {
    auto [it, inserted] = BaselineRemainders().try_emplace(window.name);
    if (inserted)
        it->second = RunBaselineSearch(window.first, window.last).remainders;
    return it->second;
}

// Times each run of `search` (which returns the number of primes), calls
// `after` untimed after each, and sets the counters; returns the mean seconds
// per run.
template <typename Search, typename After = void (*)()>
double TimeRuns(
    benchmark::State& state, const Window& window, Search search, After after = [] {}) {
    double total = 0;
    std::int64_t primes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        primes = search();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
        state.PauseTiming();
        after();
        state.ResumeTiming();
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
    BaselineSeconds()[window.name] = TimeRuns(state, window, [&] {
        const BaselineResult result = RunBaselineSearch(window.first, window.last);
        BaselineRemainders()[window.name] = result.remainders;
        return result.primes;
    });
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
    const bool top = window.first == TopWindow.first;
    const double neededBytes =
        top ? static_cast<double>(Remainders(window)) * sizeof(primora::DivisorTable::inverse[0])
            : 0;
    const std::int64_t passes =
        std::llround(neededBytes / static_cast<double>(StreamBufferBytes()));
    double streamSeconds = 0;
    const double seconds = TimeRuns(
        state, window,
        [&] {
            CountingSink sink;
            primora::FindPrimesBetween(window.first, window.last, sink, target);
            return sink.count;
        },
        [&] {
            if (top)
                streamSeconds += StreamSeconds(target, passes);
        });
    ShowSpeedUp(state, window, seconds);
    if (top) {
        const double bytesPerSecond = static_cast<double>(passes) *
                                      static_cast<double>(StreamBufferBytes()) *
                                      static_cast<double>(state.iterations()) / streamSeconds;
        state.counters["stream_GB/s"] = bytesPerSecond / 1e9;
        state.counters["of_ceiling"] = neededBytes / bytesPerSecond / seconds;
    }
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
