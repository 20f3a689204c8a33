// The program itself in a real session, as a user with a memory limit runs it:
// under an address-space limit, and in a control group with a memory limit.
// A window manager pings the window all through a search of the whole range,
// which the limit ends, and while the box that says so is up; every answer
// must come within a second, well before a manager offers to end the program
// (mutter after 5 s). Then Save writes the list that the box told of, and a
// new Start works.

#include "group_memory.h"
#include "limited_group.h"
#include "memory_reserve.h"
#include "sieve.h"
#include "x11_program.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using x11::PatienceMs;
using x11::WindowOf;
using WindowId = xcb_window_t;

// A search of the whole range takes minutes; under these limits it ends far
// sooner, on any machine.
constexpr int SearchPatienceMs = 10 * 60 * 1000;
constexpr double LongestAnswerMs = 1000;
// How long the box is pinged once it is up.
constexpr int BoxPingedMs = 1000;
// Beside what the search holds back, as much again for what the window system
// asks for while the list grows, and a few million primes. The list alone
// could take all but the reserve, seconds of search on any machine: a window
// shut out where the list leaves less than the reserve beside it misses pings.
constexpr std::uint64_t AddressSpaceRoom =
    2 * primora::SearchReserveBytes + (std::uint64_t{8} << 20);
// What the list leaves free under a group's limit, and a few million primes.
constexpr std::uint64_t GroupRoom = primora::SearchReserveBytes + (std::uint64_t{24} << 20);
// The group's limit until the program's window is up.
constexpr std::uint64_t NoLimitYet = std::uint64_t{1} << 40;

enum class MemoryLimit { AddressSpace, Group };

// The round trips of the pings that bench/window_pinger sent to a process's
// window, as a window manager does, every 100 ms whether or not the last one
// was answered.
struct Trips {
    std::vector<double> answered; // milliseconds, ascending
    std::vector<double> waiting;  // for the pings still out when it stopped
};

// Pings the process's window from when it is managed until Stop().
class Pinger {
  public:
    explicit Pinger(qint64 pid) {
        pinger_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pinger_.start(QStringLiteral(PRIMORA_WINDOW_PINGER), {QString::number(pid)});
    }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;
    ~Pinger() {
        pinger_.kill();
        pinger_.waitForFinished(PatienceMs);
    }

    // Whether it found the window and pings it.
    bool Pinging() {
        while (!pinger_.canReadLine() && pinger_.waitForReadyRead(PatienceMs)) {
        }
        return pinger_.readLine().startsWith("window ");
    }

    Trips Stop() {
        pinger_.terminate();
        Trips trips;
        if (!pinger_.waitForFinished(PatienceMs) || pinger_.exitCode() != 0)
            return trips;
        for (const QByteArray& line : pinger_.readAllStandardOutput().split('\n')) {
            if (line.startsWith("unanswered "))
                trips.waiting.push_back(line.mid(11).toDouble());
            else if (!line.isEmpty())
                trips.answered.push_back(line.toDouble());
        }
        std::sort(trips.answered.begin(), trips.answered.end());
        return trips;
    }

  private:
    QProcess pinger_;
};

// Gives `window` the keyboard and types `keys` into it, as a user would.
void TypeInto(WindowId window, const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(
        QStringLiteral("xdotool"),
        QStringList{"windowactivate", "--sync", QString::number(window), "key", "--delay", "60"} +
            keys);
    QVERIFY(xdotool.waitForFinished(PatienceMs));
    QCOMPARE(xdotool.exitCode(), 0);
}

// Waits for the process to show a window titled `title`, other than `other`,
// as long as it runs.
WindowId AwaitWindow(const QProcess& program, const QString& title, int patienceMs,
                     WindowId other = 0) {
    QElapsedTimer waited;
    waited.start();
    WindowId window = 0;
    while (!(window = WindowOf(program.processId(), title, other)) &&
           program.state() == QProcess::Running && waited.elapsed() < patienceMs)
        QTest::qWait(100);
    return window;
}

// Address space that the process maps now, in bytes; 0 when unknown.
std::uint64_t MappedBytes(qint64 pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Waits for the list file and checks that it holds the primes from 2 on, with
// none left out; returns how many, 0 where it does not.
std::uint64_t CheckListFile(const QString& path) {
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path) && waited.elapsed() < PatienceMs)
        QTest::qWait(100);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 2 || !lines.back().isEmpty())
        return 0;
    const auto last = static_cast<std::uint32_t>(lines[lines.size() - 2].chopped(1).toULong());
    std::uint64_t count = 0;
    bool same = true;
    ForEachPrime(2, last, [&](std::uint32_t prime) {
        same = same && count + 1 < static_cast<std::uint64_t>(lines.size()) &&
               lines[static_cast<qsizetype>(count)] == QByteArray::number(prime) + "\r";
        ++count;
    });
    if (!same || count != static_cast<std::uint64_t>(lines.size()) - 1)
        return 0;
    return count;
}

} // namespace

class TestMemoryLimitWindow : public QObject {
    Q_OBJECT

  private slots:
    void answersUntilMemoryRunsOut_data();
    void answersUntilMemoryRunsOut();
};

void TestMemoryLimitWindow::answersUntilMemoryRunsOut_data() {
    QTest::addColumn<MemoryLimit>("limit");

    QTest::newRow("address space") << MemoryLimit::AddressSpace;
    QTest::newRow("control group") << MemoryLimit::Group;
}

void TestMemoryLimitWindow::answersUntilMemoryRunsOut() {
    QFETCH(MemoryLimit, limit);

    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    std::optional<LimitedGroup> group;
    QProcess program;
    if (limit == MemoryLimit::Group) {
        group.emplace(NoLimitYet);
        if (group->Failure())
            QSKIP(qPrintable("no writable memory controller: " + *group->Failure()));
        // Joined before the program starts, so that all it uses counts.
        const QByteArray procs = QFile::encodeName(group->ProcsFile());
        program.setChildProcessModifier([procs] {
            const int fd = ::open(procs.constData(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || ::write(fd, "0", 1) != 1)
                ::_exit(EXIT_FAILURE);
            ::close(fd);
        });
    }
    program.setWorkingDirectory(workDir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(PRIMORA_PROGRAM), QStringList{});
    // Ended before the group is removed.
    const auto end = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(PatienceMs);
    });
    QVERIFY2(program.waitForStarted(PatienceMs), "the program did not start");
    const WindowId window = AwaitWindow(program, QStringLiteral("^Prime number$"), PatienceMs);
    QVERIFY2(window, "no window titled Prime number appeared");
    const qint64 pid = program.processId();

    // The limit comes once the window is up, so that the search has the same
    // room whatever the program took to open it.
    if (limit == MemoryLimit::AddressSpace) {
        const std::uint64_t mapped = MappedBytes(pid);
        QVERIFY2(mapped > 0, "the program's address space cannot be read");
        const rlimit limited{mapped + AddressSpaceRoom, RLIM_INFINITY};
        QVERIFY2(::prlimit(static_cast<pid_t>(pid), RLIMIT_AS, &limited, nullptr) == 0,
                 "prlimit(RLIMIT_AS) failed");
    } else {
        const std::string proc = "/proc/" + std::to_string(pid);
        const std::optional<std::uint64_t> headroom =
            primora::GroupMemory::Read(proc + "/cgroup", proc + "/mountinfo").Headroom();
        QVERIFY2(headroom && *headroom > GroupRoom, "the program's memory group cannot be read");
        QVERIFY(group->Limit(NoLimitYet - (*headroom - GroupRoom)));
    }

    Pinger pinger(pid);
    QVERIFY2(pinger.Pinging(), "window_pinger found no window of the program");
    TypeInto(window, {"BackSpace", "2", "1", "4", "7", "4", "8", "3", "6", "4", "7", "Return"});
    // Any box, so that a wrong one fails at once.
    const WindowId box =
        AwaitWindow(program, QStringLiteral("^(Out of memory|Primora|Error)$"), SearchPatienceMs);
    if (box)
        QTest::qWait(BoxPingedMs);
    const Trips trips = pinger.Stop();
    QVERIFY2(program.state() == QProcess::Running, "the program ended during the search");
    QVERIFY2(box, "no box came");
    QVERIFY2(WindowOf(pid, QStringLiteral("^Out of memory$"), 0) == box,
             "the box does not say that memory ran out");
    QVERIFY2(!trips.answered.empty(), "window_pinger told of no answer");
    const double slowest = std::max(
        trips.answered.back(), trips.waiting.empty()
                                   ? 0.0
                                   : *std::max_element(trips.waiting.begin(), trips.waiting.end()));
    const auto late = std::count_if(trips.answered.begin(), trips.answered.end(),
                                    [](double trip) { return trip > LongestAnswerMs; });
    qInfo("%zu pings answered: median %.1f ms, slowest %.1f ms, %td over %.0f ms; %zu still out",
          trips.answered.size(), trips.answered[trips.answered.size() / 2], trips.answered.back(),
          late, LongestAnswerMs, trips.waiting.size());
    QVERIFY2(slowest <= LongestAnswerMs,
             qPrintable(QStringLiteral("a ping waited %1 ms for its answer").arg(slowest)));

    // The list that the box told of is saved whole, and a new search runs.
    TypeInto(box, {"Return"});
    TypeInto(window, {"F10", "Return"});
    const QString listFile = workDir.filePath(QStringLiteral("recoad.txt"));
    const std::uint64_t saved = CheckListFile(listFile);
    QVERIFY2(saved > 0, "the list file holds no prefix of the primes");
    QVERIFY(QFile::remove(listFile));
    const WindowId savedBox =
        AwaitWindow(program, QStringLiteral("^Prime number$"), PatienceMs, window);
    QVERIFY2(savedBox, "no box said that the list was saved");
    TypeInto(savedBox, {"Return"});
    TypeInto(window, QStringList(10, QStringLiteral("BackSpace")) +
                         QStringList{"1", "0", "0", "0", "Return"});
    const WindowId finished = AwaitWindow(program, QStringLiteral("^Primora$"), PatienceMs);
    QVERIFY2(finished, "no completion box after the search for 1000");
    TypeInto(finished, {"Return"});
    TypeInto(window, {"F10", "Return"});
    QCOMPARE(CheckListFile(listFile), std::uint64_t{168});
    if (group)
        QCOMPARE(group->OomKills(), 0);
    qInfo("the list kept %llu primes", static_cast<unsigned long long>(saved));
}

int main(int argc, char* argv[]) {
    return x11::RunOnX11<TestMemoryLimitWindow>(argc, argv);
}

#include "test_memory_limit_window.moc"
