#include "run_start.h"

#include "limit_check.h"
#include "prime_list.h"
#include "prime_search.h"
#include "toolkit_services.h"

#include <QThreadPool>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>

namespace primora {
namespace {

// Candidates per call of the search. The search cannot be stopped, so a list
// that runs out of memory ends it at the end of the current window, and the
// window system is let in between two windows: a fraction of a second even at
// the top of the range without vector instructions, while the calls
// themselves cost nothing beside the search.
constexpr std::int64_t SearchWindow = std::int64_t{1} << 18;

// Qt paints large areas on its global thread pool and waits for the pool's
// threads; one that cannot get its stack never runs, and the paint waits for
// ever. Threads start anew once idle ones have expired, as they do during a
// long search, so their stacks must fit in the reserve: a paint needs little.
constexpr int PoolThreadStackBytes = 256 << 10;

// Address space held while the list grows, and given back before anything is
// shown. It is mapped, not allocated, so that no compiler can drop it, and
// never touched, so it costs no memory of its own.
class MemoryReserve {
  public:
    MemoryReserve()
        : start_(mmap(nullptr, SearchReserveBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;
    ~MemoryReserve() {
        if (Held())
            munmap(start_, SearchReserveBytes);
    }

    bool Held() const { return start_ != MAP_FAILED; }

    // Whether the address space still has as much again beside the reserve.
    static bool RoomBeside() {
        void* room = mmap(nullptr, SearchReserveBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED)
            return false;
        munmap(room, SearchReserveBytes);
        return true;
    }

  private:
    void* start_;
};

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
// system in between two windows; false when memory ran out first.
bool FillList(Limit limit, PrimeList& list, ToolkitServices& services) {
    QThreadPool::globalInstance()->setStackSize(PoolThreadStackBytes);
    const MemoryReserve reserve;
    if (!reserve.Held())
        return false;
    AppendingSink sink(list);
    for (std::int64_t first = 2; first <= limit && !sink.Refused(); first += SearchWindow) {
        FindPrimesBetween(first, std::min<std::int64_t>(limit, first + SearchWindow - 1), sink);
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
