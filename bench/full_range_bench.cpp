// The whole range once, through the real window (offscreen): Enter with the
// limit 2147483647, then Save. Reports the completion text, the last entry,
// the size of the saved file and the process's peak resident memory.
// Minutes long; run it on its own: build/bench/full_range_bench

#include "offscreen_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FullRangeThroughWindow(benchmark::State& state) {
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    OffscreenWindow shown(QStringLiteral("2147483647"));
    for (auto _ : state)
        shown.PressEnter();
    const auto saveStart = std::chrono::steady_clock::now();
    shown.window.findChild<QAction*>(QStringLiteral("Save"))->trigger();
    state.counters["save_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
    const qint64 fileBytes = QFileInfo(QStringLiteral("recoad.txt")).size();
    const auto& primes = shown.window.Primes();
    state.counters["primes"] = static_cast<double>(primes.Count());
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    // The counters round; the label carries the exact figures.
    state.SetLabel(QStringLiteral("%1 | last entry %2 | recoad.txt %3 bytes")
                       .arg(shown.services.Prompts()
                                .join(QStringLiteral(" | "))
                                .replace(QStringLiteral("\r\n"), QStringLiteral(" ")),
                            QString::fromStdString(primes.TextAt(primes.Count() - 1)))
                       .arg(fileBytes)
                       .toStdString());
}

} // namespace

BENCHMARK(BM_FullRangeThroughWindow)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char* argv[]) {
    return RunOffscreen(argc, argv);
}
