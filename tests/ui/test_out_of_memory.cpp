// What the list and the Start command do when memory runs out: the list
// refuses an entry and stays as it was, the search stops, the box says how far
// the list goes, and Save and a later Start still work. Memory runs out here
// in three ways: this program's operator new fails on demand, and, outside the
// sanitizer build, the address space or a control group's memory is limited
// for real.

#include "group_memory.h"
#include "limited_group.h"
#include "memory_reserve.h"
#include "prime_list.h"
#include "recording_services.h"
#include "run_start.h"
#include "save_list.h"
#include "shown_window.h"
#include "sieve.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using primora::GroupMemory;
using primora::MessageIcon;
using primora::PrimeList;

namespace {

// How many more allocations through operator new may succeed; below zero, any
// number.
long allocationsLeft = -1;

} // namespace

// Never inlined, nor the operator deletes below: g++ 14 would see a block
// from operator new go to free() and warn of a mismatch, though it comes from
// malloc().
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (allocationsLeft == 0)
        throw std::bad_alloc();
    if (allocationsLeft > 0)
        --allocationsLeft;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

// A negative count is never decremented, so it stays unlimited however many allocations follow.
constexpr long Unlimited = -1;
// The largest signed 32-bit number, kept as text because RunStart takes the limit as it is typed.
// A search this long is sure to meet the memory limits set below before it ends.
constexpr char LargestLimit[] = "2147483647";

// Memory runs out after `allowed` more allocations, for as long as it lives.
class MemoryRunsOut {
  public:
    // The count is global, so the shortage hits every counted allocation in the program, not only
    // the list's. Keep the object's scope tight around the code under test.
    explicit MemoryRunsOut(long allowed) { allocationsLeft = allowed; }
    MemoryRunsOut(const MemoryRunsOut&) = delete;
    MemoryRunsOut& operator=(const MemoryRunsOut&) = delete;
    // Puts back Unlimited, not the count found at the start, so these objects must not be nested:
    // the end of an inner one would also end the outer shortage.
    ~MemoryRunsOut() { allocationsLeft = Unlimited; }
};

// Builds the text the box must show for a stopped search. For 2, 3 and 5 the second line reads
// "The list holds the primes up to 5, 3 in all."
QString StoppedText(const std::vector<std::uint32_t>& primes) {
    if (primes.empty())
        return "Memory ran out, so the search stopped early.\r\nThe list is empty.";
    return QString("Memory ran out, so the search stopped early.\r\n"
                   "The list holds the primes up to %1, %2 in all.")
        .arg(primes.back())
        .arg(primes.size());
}

// The list's entries, checked to be the primes from 2 on with none left out;
// empty and failed when they are not.
std::vector<std::uint32_t> CheckPrefixOfPrimes(const PrimeList& list) {
    // The last entry of an empty list cannot be read, and an empty list is a valid result for a
    // search stopped at once.
    if (list.Count() == 0)
        return {};
    // The list's own last entry sets how far to sieve, so the check needs no knowledge of where
    // the search stopped. A list of 2, 3, 7 would be sieved up to 7, giving four primes against
    // three entries, and fail.
    const std::vector<std::uint32_t> primes =
        SievePrimes(static_cast<std::uint32_t>(std::stoul(list.TextAt(list.Count() - 1))));
    // QCOMPARE leaves its function with a plain return, which does not compile in one that returns
    // a value; hence the lambda.
    [&] {
        QCOMPARE(list.Count(), static_cast<std::int64_t>(primes.size()));
        for (std::size_t index = 0; index < primes.size(); ++index)
            QCOMPARE(list.TextAt(static_cast<std::int64_t>(index)), std::to_string(primes[index]));
    }();
    // A failure in the lambda ends only the lambda, so it has to be asked for here.
    return QTest::currentTestFailed() ? std::vector<std::uint32_t>() : primes;
}

// The bytes a saved file must hold: each number ends in CR LF, the last one included, and no
// primes give no bytes.
QByteArray LinesOf(const std::vector<std::uint32_t>& primes) {
    QByteArray bytes;
    for (const std::uint32_t prime : primes)
        bytes += QByteArray::number(prime) + "\r\n";
    return bytes;
}

// A file that cannot be opened gives a text no saved list could have, so a missing file is not
// mistaken for the empty file of an empty list.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Address space that this process maps now, in bytes; 0 when unknown.
std::uint64_t MappedBytes() {
    // The first number in statm is the size of the whole address space in pages; 1000 pages of
    // 4096 bytes are 4,096,000 bytes. If the file cannot be read, the count stays 0.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The address space limited to `bytes`, for as long as it lives.
class AddressSpaceLimit {
  public:
    // Lowers only the soft limit, which a process may raise again up to the hard one without
    // privileges. What is mapped already stays; new mappings beyond the limit fail.
    explicit AddressSpaceLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_AS, &previous_);
        rlimit limited = previous_;
        // Never raises a limit that was already tighter. No limit at all is the largest value of
        // the type, so the minimum then picks the new one.
        limited.rlim_cur = std::min<rlim_t>(previous_.rlim_cur, bytes);
        set_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    ~AddressSpaceLimit() { Lift(); }

    bool Set() const { return set_; }
    // May be called early and again by the destructor: the flag makes the second call do nothing,
    // and so does a limit that was never set.
    void Lift() {
        if (set_)
            setrlimit(RLIMIT_AS, &previous_);
        set_ = false;
    }

  private:
    rlimit previous_{};
    bool set_ = false;
};

// Ends the process, saying `failure`, unless it is gone within `time`: a
// paint that waits for threads that never start holds the test's thread for
// ever.
class Deadline {
  public:
    Deadline(std::chrono::seconds time, std::string_view failure)
        : watch_([this, time, failure](std::stop_token gone) {
              std::mutex mutex;
              std::condition_variable_any wakes;
              started_.count_down();
              std::unique_lock lock(mutex);
              wakes.wait_for(lock, gone, time, [] { return false; });
              if (gone.stop_requested())
                  return;
              // Under the address-space limit, with nothing allocated.
              [[maybe_unused]] const ssize_t said =
                  ::write(STDERR_FILENO, failure.data(), failure.size());
              std::_Exit(EXIT_FAILURE);
          }) {
        // The thread's first allocation maps a malloc arena of its own, 64 MiB
        // of address space, which must be in place before the test measures
        // what is mapped and limits the rest.
        started_.wait();
    }

  private:
    std::latch started_{1};
    std::jthread watch_;
};

} // namespace

class TestOutOfMemory : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    // First, while the heap has little free memory that the list could take
    // without asking for more address space.
    void windowSurvivesAddressSpaceLimit();
    void refusedEntryLeavesListAsItWas_data();
    void refusedEntryLeavesListAsItWas();
    void startStopsWhereListIsFull_data();
    void startStopsWhereListIsFull();
    void searchStopsBeforeGroupLimit();
};

void TestOutOfMemory::initTestCase() {
    // The search's first run sets up what it keeps for later ones; that is not
    // the list's memory.
    PrimeList list;
    // The tests below count allocations one by one. Set-up inside a counted stretch would use up
    // the allowance and move the point where memory runs out.
    RecordingServices services;
    primora::RunStart("100", list, services);
    QCOMPARE(list.Count(), 25);
}

void TestOutOfMemory::refusedEntryLeavesListAsItWas_data() {
    QTest::addColumn<std::vector<std::uint32_t>>("values");

    // A gap byte each, over several storage blocks and many checkpoints.
    QTest::newRow("primes below 2,000,000") << SievePrimes(2'000'000);
    // Gaps too wide for a byte: five bytes each, so that entries straddle the
    // ends of blocks.
    std::vector<std::uint32_t> jumps;
    std::mt19937 random(3);
    std::uint32_t value = 0;
    for (int step = 0; step < 40'000; ++step)
        jumps.push_back(value += 256 + random() % 50'000);
    QTest::newRow("wide random gaps") << jumps;
}

void TestOutOfMemory::refusedEntryLeavesListAsItWas() {
    QFETCH(std::vector<std::uint32_t>, values);

    // Each entry is offered with room for no allocation, then one, then two,
    // until it is taken, so that each step of growth that it needs fails once.
    PrimeList list;
    int refusals = 0;
    for (std::size_t index = 0; index < values.size(); ++index) {
        const std::string text = std::to_string(values[index]);
        for (long allowed = 0;; ++allowed) {
            bool appended = false;
            {
                const MemoryRunsOut memory(allowed);
                appended = list.Append(text);
            }
            if (appended)
                break;
            ++refusals;
            QCOMPARE(list.Count(), static_cast<std::int64_t>(index));
            if (index > 0)
                QCOMPARE(list.TextAt(static_cast<std::int64_t>(index) - 1),
                         std::to_string(values[index - 1]));
        }
    }
    QVERIFY(refusals > 0);

    for (std::size_t index = 0; index < values.size(); ++index)
        QCOMPARE(list.TextAt(static_cast<std::int64_t>(index)), std::to_string(values[index]));
    std::string expected;
    for (const std::uint32_t value : values)
        expected += std::to_string(value) + "\r\n";
    std::string written;
    std::vector<char> buffer(1 << 16);
    for (std::int64_t index = 0; index < list.Count();) {
        const primora::CopiedLines copied =
            list.CopyLines(index, "\r\n", buffer.data(), buffer.size());
        written.append(buffer.data(), copied.bytes);
        index += copied.entries;
    }
    QCOMPARE(written, expected);
}

// The row names tie each count to a step of the list's growth, but the test checks only whether
// the list is empty. If the list's storage changes, the counts need choosing anew to hit the same
// steps.
void TestOutOfMemory::startStopsWhereListIsFull_data() {
    QTest::addColumn<long>("allocations");
    QTest::addColumn<bool>("empty");

    QTest::newRow("none: the first prime is refused") << 0L << true;
    QTest::newRow("one: the first checkpoint is half made") << 1L << true;
    QTest::newRow("three: the first storage block is refused") << 3L << false;
    QTest::newRow("five: a later checkpoint is half made") << 5L << false;
    QTest::newRow("twenty-five: the second storage block is refused") << 25L << false;
}

void TestOutOfMemory::startStopsWhereListIsFull() {
    QFETCH(long, allocations);
    QFETCH(bool, empty);

    PrimeList list;
    RecordingServices services;
    // Fills the list first, so that the short search starts from old entries. In the rows that
    // expect an empty list, these must be gone.
    primora::RunStart("1000", list, services);
    services.boxes.clear();
    services.busy.clear();
    // The memory is short while the search runs, and back once it is over.
    std::optional<MemoryRunsOut> memory;
    // The busy signal marks the search's start and end. Ending the shortage at the second signal
    // leaves memory for the box and for the checks.
    services.onBusy = [&memory, allocations](bool busy) {
        if (busy)
            memory.emplace(allocations);
        else
            memory.reset();
    };
    primora::RunStart(LargestLimit, list, services);
    // The search for 100 further down raises the signal again and must have its memory.
    services.onBusy = nullptr;

    const std::vector<std::uint32_t> primes = CheckPrefixOfPrimes(list);
    QCOMPARE(primes.empty(), empty);
    // The busy state must be switched off after an early stop too.
    QCOMPARE(services.busy, (std::vector<bool>{true, false}));
    // One box alone: a stopped search must not also report that it finished.
    QCOMPARE(services.boxes.size(), 1u);
    QCOMPARE(services.boxes[0].prompt, StoppedText(primes));
    QCOMPARE(services.boxes[0].icon, MessageIcon::Exclamation);
    QCOMPARE(services.boxes[0].title, QString("Out of memory"));

    QTemporaryDir workDir;
    const QString previousDir = QDir::currentPath();
    // The list is saved under a fixed name in the current folder, so the test moves to a temporary
    // one. It moves back before the comparisons, which may leave the function.
    QVERIFY(QDir::setCurrent(workDir.path()));
    primora::SaveList(list, services);
    QDir::setCurrent(previousDir);
    QCOMPARE(services.boxes.back().prompt, QString("Saved"));
    // For the rows with an empty list this asks for a file that exists and holds nothing.
    QCOMPARE(ReadFile(workDir.filePath("recoad.txt")), LinesOf(primes));

    services.boxes.clear();
    primora::RunStart("100", list, services);
    QCOMPARE(list.Count(), 25);
    QCOMPARE(services.boxes.size(), 1u);
    QCOMPARE(services.boxes[0].prompt, QString("Finished!\r\nPC could find 25 of prime number."));
}

void TestOutOfMemory::windowSurvivesAddressSpaceLimit() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps far more address space than a limit may allow, and ends the "
          "program instead of failing an allocation");
#endif
    // The search's own reserve, as much again for the window system while the
    // list grows, and room for about two million primes.
    constexpr std::uint64_t Room = 2 * primora::SearchReserveBytes + (std::uint64_t{2} << 20);
    // Left once the search has given its reserve back: just less than the
    // 8 MiB stack that a thread gets by default, so that Qt's paint threads
    // start only with the stacks that the search has made fit, and the box,
    // the paints and the save have all the rest.
    constexpr std::uint64_t RoomAfterSearch = (std::uint64_t{15} << 20) / 2;
    constexpr int TallWindow = 700;
    // Some hundred times what the search, the paints and the save take here.
    constexpr std::chrono::seconds MostTime{120};

    ShownWindow shown;
    // Tall enough that Qt paints the list's scroll bar on a thread pool once
    // the list has entries. No thread of the pool lives yet, as after a long
    // search: the empty list needed none, and Qt 6.4's global pool ends its
    // threads here.
    shown.window.resize(shown.window.width(), TallWindow);
    QTest::qWait(50);
    QThreadPool::globalInstance()->waitForDone();
    QTemporaryDir workDir;
    const Deadline deadline(MostTime, "FAIL!  : TestOutOfMemory::windowSurvivesAddressSpaceLimit() "
                                      "The window hangs under the address-space limit: its paint "
                                      "threads cannot start\n");
    const std::uint64_t mapped = MappedBytes();
    if (mapped == 0)
        QSKIP("/proc/self/statm cannot be read, so the address space in use is unknown");
    const QString previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir.path()));
    AddressSpaceLimit limit(mapped + Room);
    QVERIFY2(limit.Set(), "setrlimit(RLIMIT_AS) failed");
    shown.Start(LargestLimit);
    const std::uint64_t mappedAfterSearch = MappedBytes();
    AddressSpaceLimit tighter(mappedAfterSearch + RoomAfterSearch);
    QVERIFY2(tighter.Set(), "setrlimit(RLIMIT_AS) failed");
    // The window paints the full list, and saves it, still under the limit.
    QTest::qWait(50);
    shown.window.findChild<QAction*>("Save")->trigger();
    tighter.Lift();
    limit.Lift();
    QDir::setCurrent(previousDir);

    const PrimeList& list = shown.window.Primes();
    QVERIFY2(list.Count() < 105'097'565, "the search was never short of memory");
    const std::vector<std::uint32_t> primes = CheckPrefixOfPrimes(list);
    QVERIFY(!primes.empty());
    QCOMPARE(shown.services.boxes.size(), 2u);
    QCOMPARE(shown.services.boxes[0].prompt, StoppedText(primes));
    QCOMPARE(shown.services.boxes[0].icon, MessageIcon::Exclamation);
    QCOMPARE(shown.services.boxes[1].prompt, QString("Saved"));
    QCOMPARE(ReadFile(workDir.filePath("recoad.txt")), LinesOf(primes));

    shown.services.boxes.clear();
    shown.Start("1000");
    QCOMPARE(list.Count(), 168);
    QCOMPARE(shown.services.boxes.size(), 1u);
    QCOMPARE(shown.services.boxes[0].prompt,
             QString("Finished!\r\nPC could find 168 of prime number."));
    qInfo("Under a %llu-byte address-space limit the list kept the primes up to %u, %zu in all; "
          "the window then painted and saved under a %llu-byte limit",
          static_cast<unsigned long long>(mapped + Room), primes.back(), primes.size(),
          static_cast<unsigned long long>(mappedAfterSearch + RoomAfterSearch));
}

void TestOutOfMemory::searchStopsBeforeGroupLimit() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow memory and quarantine take memory in the group that the "
          "list does not know of");
#endif
    constexpr std::uint64_t GroupLimit = std::uint64_t{32} << 20;
    const LimitedGroup group(GroupLimit);
    if (group.Failure())
        QSKIP(qPrintable("no writable memory controller: " + *group.Failure()));
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    int fds[2];
    QVERIFY(::pipe(fds) == 0);

    // The child searches, saves and starts again in the group; it reports the
    // boxes, and what was left of the limit when the first box came.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        if (!group.Join() || !QDir::setCurrent(workDir.path())) {
            out << QString("cannot join the memory group: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            PrimeList list;
            RecordingServices services;
            primora::RunStart(LargestLimit, list, services);
            const std::optional<std::uint64_t> headroom = GroupMemory::OfThisProcess().Headroom();
            const qint64 left = headroom ? static_cast<qint64>(*headroom) : -1;
            primora::SaveList(list, services);
            primora::RunStart("1000", list, services);
            out << QString() << left;
            for (const RecordedBox& box : services.boxes)
                out << box.prompt;
        }
        [[maybe_unused]] const ssize_t sent = ::write(fds[1], report.constData(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    QVERIFY(pid > 0);
    QByteArray report;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status),
             qPrintable(QString("the child was killed by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(group.OomKills(), 0);

    QDataStream in(report);
    QString failure;
    qint64 left = 0;
    in >> failure;
    if (!failure.isEmpty())
        QFAIL(qPrintable(failure));
    in >> left;
    QStringList prompts;
    while (!in.atEnd()) {
        QString prompt;
        in >> prompt;
        prompts << prompt;
    }
    QCOMPARE(prompts.size(), 3);
    // "... up to <last>, <count> in all."
    const QStringList words = prompts[0].split(' ');
    QVERIFY2(words.size() > 4, qPrintable(prompts[0]));
    const auto last = static_cast<std::uint32_t>(words[words.size() - 4].chopped(1).toULong());
    const std::vector<std::uint32_t> primes = SievePrimes(last);
    QVERIFY(!primes.empty() && primes.back() == last);
    QCOMPARE(prompts[0], StoppedText(primes));
    QCOMPARE(prompts[1], QString("Saved"));
    QCOMPARE(ReadFile(workDir.filePath("recoad.txt")), LinesOf(primes));
    QCOMPARE(prompts[2], QString("Finished!\r\nPC could find 168 of prime number."));
    QVERIFY(left >= 0);
    qInfo("Under a %llu-byte limit the list kept the primes up to %u, %zu in all, and left %lld "
          "bytes",
          static_cast<unsigned long long>(GroupLimit), last, primes.size(), left);
}

QTEST_MAIN(TestOutOfMemory)
#include "test_out_of_memory.moc"
