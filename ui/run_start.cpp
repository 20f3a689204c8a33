#include "run_start.h"

#include "limit_check.h"
#include "memory_reserve.h"
#include "prime_list.h"
#include "prime_search.h"
#include "toolkit_services.h"

#include <algorithm>
#include <cstddef>

namespace primora {
namespace {

// Candidates per call of the search. The search cannot be stopped, so a list
// that runs out of memory ends it at the end of the current span, and the
// window system is let in between two spans: a fraction of a second even at
// the top of the range without vector instructions, while the calls
// themselves cost nothing beside the search.
constexpr std::int64_t SearchSpan = std::int64_t{1} << 18;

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
    for (std::int64_t first = 2; first <= limit && !sink.Refused(); first += SearchSpan) {
        FindPrimesBetween(first, std::min<std::int64_t>(limit, first + SearchSpan - 1), sink);
        // The window system may ask for a paint, which needs memory of its
        // own. Where the list has left too little, it waits for the end of
        // the search, when the reserve is given back.
        if (MemoryReserve::RoomBeside())
            services.AnswerWindowSystem();
    }
    return !sink.Refused();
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
