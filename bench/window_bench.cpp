// From Enter in the limit box to the completion box, through the real window
// (offscreen), next to the search alone with a sink that only counts: what the
// window adds is the difference.

#include "form1.h"
#include "prime_search.h"
#include "toolkit_services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

class SilentServices final : public primora::ToolkitServices {
  public:
    void MessageBox(const QString& prompt, primora::MessageIcon, const QString&) override {
        last = prompt;
    }
    void Beep() override {}
    QString last;
};

class CountingSink final : public primora::PrimeSink {
  public:
    void Receive(std::string_view decimalText) override {
        ++count;
        benchmark::DoNotOptimize(decimalText.data());
    }
    std::int64_t count = 0;
};

void BM_EnterToCompletionBox(benchmark::State& state) {
    SilentServices services;
    primora::Form1 window(&services);
    window.show();
    QApplication::processEvents();
    auto* text1 = window.findChild<QLineEdit*>(QStringLiteral("Text1"));
    text1->setText(QString::number(state.range(0)));
    for (auto _ : state) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(text1, &enter);
    }
    state.counters["primes"] = static_cast<double>(window.Primes().Count());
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
