// From Enter in the limit box to the completion box, through the real window
// (offscreen), next to the search alone with a sink that only counts: what the
// window adds is the difference.

#include "counting_sink.h"
#include "offscreen_window.h"
#include "prime_search.h"

#include <benchmark/benchmark.h>

namespace {

void BM_EnterToCompletionBox(benchmark::State& state) {
    OffscreenWindow shown(QString::number(state.range(0)));
    for (auto _ : state)
        shown.PressEnter();
    state.counters["primes"] = static_cast<double>(shown.window.Primes().Count());
}

void BM_SearchAlone(benchmark::State& state) {
    for (auto _ : state) {
        CountingSink sink;
        primora::FindPrimes(static_cast<primora::Limit>(state.range(0)), sink);
        state.counters["primes"] = static_cast<double>(sink.count);
    }
}

} // namespace

BENCHMARK(BM_EnterToCompletionBox)
    ->Arg(10'000'000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SearchAlone)
    ->Arg(10'000'000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char* argv[]) {
    return RunOffscreen(argc, argv);
}
