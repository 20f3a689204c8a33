// The search next to the straightforward loop that it must beat: a 64-bit
// remainder for every divisor. The baseline runs first; every search after it
// over the same span shows its speed-up over it as the counter "x_baseline".
// In the top span, where every prime reads the divisor table's inverses
// from the second-level cache, each run of a kernel is followed by a plain
// streaming read of a buffer of the table's size with the same target's loads
// on the same core ("stream_GB/s"). "of_ceiling" is the time that this rate
// allows for the inverse words that the span needs (one per remainder that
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

struct Span {
    const char* name;
    std::int64_t first;
    std::int64_t last;
};

constexpr Span To10M = {"To10M", 2, TenMillion};
constexpr Span TopSpan = {"TopSpan", TopFirst, TopLast};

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

// Seconds per run of the baseline, by span name.
std::map<std::string, double>& BaselineSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Remainders of the baseline, by span name.
std::map<std::string, std::int64_t>& BaselineRemainders() {
    static std::map<std::string, std::int64_t> remainders;
    return remainders;
}

std::int64_t Remainders(const Span& span) {
    auto [it, inserted] = BaselineRemainders().try_emplace(span.name);
    if (inserted)
        it->second = RunBaselineSearch(span.first, span.last).remainders;
    return it->second;
}

// Times each run of `search` (which returns the number of primes), calls
// `after` untimed after each, and sets the counters; returns the mean seconds
// per run.
template <typename Search, typename After = void (*)()>
double TimeRuns(
    benchmark::State& state, const Span& span, Search search, After after = [] {}) {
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
        benchmark::Counter(static_cast<double>(span.last - span.first + 1),
                           benchmark::Counter::kIsIterationInvariantRate);
    return total / static_cast<double>(state.iterations());
}

void ShowSpeedUp(benchmark::State& state, const Span& span, double seconds) {
    const auto baseline = BaselineSeconds().find(span.name);
    if (baseline != BaselineSeconds().end())
        state.counters["x_baseline"] = baseline->second / seconds;
}

void RunBaseline(benchmark::State& state, Span span) {
    BaselineSeconds()[span.name] = TimeRuns(state, span, [&] {
        const BaselineResult result = RunBaselineSearch(span.first, span.last);
        BaselineRemainders()[span.name] = result.remainders;
        return result.primes;
    });
}

// FindPrimes itself, with the kernel it picks.
void RunFindPrimes(benchmark::State& state, Span span) {
    const double seconds = TimeRuns(state, span, [&] {
        CountingSink sink;
        if (span.first == 2)
            primora::FindPrimes(static_cast<primora::Limit>(span.last), sink);
        else
            primora::FindPrimesBetween(span.first, span.last, sink);
        return sink.count;
    });
    ShowSpeedUp(state, span, seconds);
}

void RunKernel(benchmark::State& state, Span span, SearchTarget target) {
    const bool top = span.first == TopSpan.first;
    const double neededBytes =
        top ? static_cast<double>(Remainders(span)) * sizeof(primora::DivisorTable::inverse[0]) : 0;
    const std::int64_t passes =
        std::llround(neededBytes / static_cast<double>(StreamBufferBytes()));
    double streamSeconds = 0;
    const double seconds = TimeRuns(
        state, span,
        [&] {
            CountingSink sink;
            primora::FindPrimesBetween(span.first, span.last, sink, target);
            return sink.count;
        },
        [&] {
            if (top)
                streamSeconds += StreamSeconds(target, passes);
        });
    ShowSpeedUp(state, span, seconds);
    if (top) {
        const double bytesPerSecond = static_cast<double>(passes) *
                                      static_cast<double>(StreamBufferBytes()) *
                                      static_cast<double>(state.iterations()) / streamSeconds;
        state.counters["stream_GB/s"] = bytesPerSecond / 1e9;
        state.counters["of_ceiling"] = neededBytes / bytesPerSecond / seconds;
    }
}

void RegisterSpan(const Span& span) {
    const std::string suffix = std::string("/") + span.name;
    benchmark::RegisterBenchmark(("Baseline" + suffix).c_str(), RunBaseline, span)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(
        ("FindPrimes" + suffix + "/best=" + std::string(primora::ActiveSearchTarget().name))
            .c_str(),
        RunFindPrimes, span)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    for (const SearchTarget& target : primora::CompiledSearchTargets()) {
        if (!primora::SearchTargetAvailable(target))
            continue;
        benchmark::RegisterBenchmark(("Kernel" + suffix + "/" + std::string(target.name)).c_str(),
                                     RunKernel, span, target)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterSpan(TopSpan);
    RegisterSpan(To10M);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
