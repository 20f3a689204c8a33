// The whole range once, through the real window (offscreen): Enter with the
// limit 2147483647, then Save. Reports the completion text, the last entry,
// the size of the saved file and the process's peak resident memory.
// Minutes long; run it on its own: build/bench/full_range_bench

#include "form1.h"
#include "toolkit_services.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

class RecordingServices final : public primora::ToolkitServices {
  public:
    void MessageBox(const QString& prompt, primora::MessageIcon, const QString&) override {
        prompts << prompt;
    }
    void Beep() override {}
    QStringList prompts;
};

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FullRangeThroughWindow(benchmark::State& state) {
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    RecordingServices services;
    primora::Form1 window(&services);
    window.show();
    QApplication::processEvents();
    auto* text1 = window.findChild<QLineEdit*>(QStringLiteral("Text1"));
    text1->setText(QStringLiteral("2147483647"));
    for (auto _ : state) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(text1, &enter);
    }
    const auto saveStart = std::chrono::steady_clock::now();
    window.findChild<QAction*>(QStringLiteral("Save"))->trigger();
    state.counters["save_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
    const auto& primes = window.Primes();
    state.counters["primes"] = static_cast<double>(primes.Count());
    state.counters["file_bytes"] =
        static_cast<double>(QFileInfo(QStringLiteral("recoad.txt")).size());
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    // The counters round; the label carries the exact figures.
    state.SetLabel(QStringLiteral("%1 | last entry %2 | recoad.txt %3 bytes")
                       .arg(services.prompts.join(QStringLiteral(" | "))
                                .replace(QStringLiteral("\r\n"), QStringLiteral(" ")),
                            QString::fromStdString(primes.TextAt(primes.Count() - 1)))
                       .arg(QFileInfo(QStringLiteral("recoad.txt")).size())
                       .toStdString());
}

} // namespace

BENCHMARK(BM_FullRangeThroughWindow)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
