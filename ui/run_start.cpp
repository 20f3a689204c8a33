#include "run_start.h"

#include "limit_check.h"
#include "memory_reserve.h"
#include "prime_list.h"
#include "prime_search.h"
#include "toolkit_services.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace primora {
namespace {

// FillList searches span by span and calls AnswerWindowSystem between two.
// Each span is sized by NextSpan to take about SpanTime, so that the desktop
// hears from the window as often on a slow or loaded processor (an emulated
// one, a sanitizer build) as on a fast one. FindPrimesBetween cannot be
// stopped, so a list that runs out of memory ends the search at the end of
// the current span.
constexpr std::chrono::duration<double> SpanTime = AnswerInterval;
// Short on any processor; the later spans are sized on the last one.
constexpr std::int64_t FirstSpan = std::int64_t{1} << 12;

// The span that takes about SpanTime, judged by how long the last one took.
// It at most doubles a step: candidates further up cost more, and a loaded
// machine's timing jumps.
std::int64_t NextSpan(std::int64_t span, std::chrono::duration<double> took) {
    if (took * 2 <= SpanTime)
        return span * 2;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(span * (SpanTime / took)));
}

// The stack of a thread that paints: Qt's fills, conversions and scaling need
// little.
constexpr std::size_t PaintThreadStackBytes = std::size_t{256} << 10;
// The most threads that Qt paints a fill on: one for each 64 rows of a screen
// 2048 rows tall, where there are cores for them all.
constexpr std::size_t MostPaintThreads = 2048 / 64;
static_assert(MostPaintThreads * PaintThreadStackBytes <= SearchReserveBytes / 2,
              "the paint threads' stacks leave half the reserve to the box, the save and the "
              "paints themselves");

// Qt paints large areas on a pool of threads and waits for them; one that
// cannot get its stack never runs, and the paint waits for ever. Threads start
// anew once idle ones have expired, as they do during a long search, so their
// stacks must fit in the reserve. Qt 6.8 paints on a pool of its own that no
// public interface reaches, and its threads, as those of Qt 6.4's global pool,
// ask for no stack size; so this makes the C library's default stack, that of
// every thread started from now on without a size of its own, as small as a
// paint allows.
void FitPaintThreadsInReserve() {
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) != 0)
        return;
    if (pthread_attr_setstacksize(&defaults, PaintThreadStackBytes) == 0)
        pthread_setattr_default_np(&defaults);
    pthread_attr_destroy(&defaults);
}

// Appends each prime until the list refuses one, then drops the rest, so that
// the list holds a prefix of the primes with no gap.
class AppendingSink final : public PrimeSink {
  public:
    explicit AppendingSink(PrimeList& list) : list_(list) {}
    void Receive(std::string_view decimalText) override {
        if (!refused_ && !list_.Append(decimalText))
            refused_ = true;
    }
    bool Refused() const { return refused_; }

  private:
    PrimeList& list_;
    bool refused_ = false;
};

// Fills the empty list with the primes up to `limit`, letting the window
// system in between two spans; false when memory ran out first.
bool FillList(Limit limit, PrimeList& list, ToolkitServices& services) {
    FitPaintThreadsInReserve();
    const MemoryReserve reserve;
    if (!reserve.Held())
        return false;
    AppendingSink sink(list);
    std::int64_t span = FirstSpan;
    for (std::int64_t first = 2;;) {
        const std::int64_t last = std::min<std::int64_t>(limit, first + span - 1);
        const auto started = std::chrono::steady_clock::now();
        FindPrimesBetween(first, last, sink);
        if (sink.Refused())
            return false;
        if (last == limit)
            return true;
        span = NextSpan(span, std::chrono::steady_clock::now() - started);
        first = last + 1;
        // The window system must be let in at every turn: a window manager
        // that waits a few seconds for an answer offers to end the program.
        // What it asks for (a paint, an accessibility reply) needs memory of
        // its own, so memory counts as run out where the list has left less
        // than the reserve beside it.
        if (!MemoryReserve::RoomBeside())
            return false;
        services.AnswerWindowSystem();
    }
}

QString MemoryRanOutText(const PrimeList& list) {
    const QString stopped = QStringLiteral("Memory ran out, so the search stopped early.\r\n");
    if (list.Count() == 0)
        return stopped + QStringLiteral("The list is empty.");
    return stopped + QStringLiteral("The list holds the primes up to %1, %2 in all.")
                         .arg(QString::fromStdString(list.TextAt(list.Count() - 1)))
                         .arg(list.Count());
}

} // namespace

QString CompletionText(std::int64_t count) {
    return QStringLiteral("Finished!\r\nPC could find %1 of prime number.").arg(count);
}

void RunStart(const QString& limitText, PrimeList& list, ToolkitServices& services) {
    const auto check =
        CheckLimit(std::u16string_view(reinterpret_cast<const char16_t*>(limitText.utf16()),
                                       static_cast<std::size_t>(limitText.size())));
    if (!check.accepted) {
        services.MessageBox(QString::fromLatin1(UnsuitableNumberPrompt), MessageIcon::Exclamation,
                            QString::fromLatin1(UnsuitableNumberTitle));
        return;
    }
    list.Clear();
    services.ShowBusy(true);
    const bool complete = FillList(check.limit, list, services);
    services.ShowBusy(false);
    if (complete)
        services.MessageBox(CompletionText(list.Count()), MessageIcon::Information);
    else
        services.MessageBox(MemoryRanOutText(list), MessageIcon::Exclamation,
                            QString::fromLatin1(MemoryRanOutTitle));
}

} // namespace primora
