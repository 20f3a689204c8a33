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
    state.PauseTiming();
    window.findChild<QAction*>(QStringLiteral("Save"))->trigger();
    const auto& primes = window.Primes();
    state.counters["primes"] = static_cast<double>(primes.Count());
    state.counters["file_bytes"] =
        static_cast<double>(QFileInfo(QStringLiteral("recoad.txt")).size());
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    state.SetLabel((services.prompts.join(QStringLiteral(" | "))
                        .replace(QStringLiteral("\r\n"), QStringLiteral(" ")) +
                    QStringLiteral(" | last entry ") +
                    QString::fromStdString(primes.TextAt(primes.Count() - 1)))
                       .toStdString());
    state.ResumeTiming();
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
