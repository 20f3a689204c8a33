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

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int SkipReturnCode = 77;
constexpr int PatienceMs = 20000;
// A search of the whole range takes minutes; under these limits it ends far
// sooner, on any machine.
constexpr int SearchPatienceMs = 10 * 60 * 1000;
constexpr auto PingInterval = std::chrono::milliseconds(100);
constexpr Milliseconds LongestAnswer{1000};
// How long the box is pinged once it is up.
constexpr int BoxPingedMs = 1000;
// Beside what the search holds back, room for what the window system asks for
// while the list grows, and a few million primes more: enough for the search
// to spend seconds in the list's last part under the address-space limit.
constexpr std::uint64_t AddressSpaceRoom =
    2 * primora::SearchReserveBytes + (std::uint64_t{8} << 20);
// What the list leaves free under a group's limit, and a few million primes.
constexpr std::uint64_t GroupRoom = primora::SearchReserveBytes + (std::uint64_t{24} << 20);
// The group's limit until the program's window is up.
constexpr std::uint64_t NoLimitYet = std::uint64_t{1} << 40;

enum class MemoryLimit { AddressSpace, Group };

// Pings a window as a window manager does, from a thread of its own, every
// PingInterval whether or not the last one was answered, until it is stopped.
class Pinger {
  public:
    struct Trips {
        std::vector<double> answered; // milliseconds, ascending
        std::vector<double> waiting;  // for the pings still out when stopped
    };

    explicit Pinger(xcb_window_t window)
        : connection_(xcb_connect(nullptr, nullptr)), window_(window) {
        if (xcb_connection_has_error(connection_))
            return;
        // A client answers at the root, to those that listen there.
        const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(
            connection_, xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root,
            XCB_CW_EVENT_MASK, &rootEvents);
        protocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        thread_ = std::thread([this] { Run(); });
    }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;
    ~Pinger() {
        Stop();
        xcb_disconnect(connection_);
    }

    bool Usable() const { return thread_.joinable(); }

    Trips Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        Trips trips{answered_, {}};
        for (const auto& [serial, sent] : out_)
            trips.waiting.push_back(Milliseconds(Clock::now() - sent).count());
        std::sort(trips.answered.begin(), trips.answered.end());
        return trips;
    }

  private:
    xcb_atom_t Atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    void Run() {
        std::uint32_t serial = 0;
        auto next = Clock::now();
        pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_ && !xcb_connection_has_error(connection_)) {
            if (Clock::now() >= next) {
                xcb_client_message_event_t message = {};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window_;
                message.type = protocols_;
                message.data.data32[0] = ping_;
                message.data.data32[1] = ++serial;
                message.data.data32[2] = window_;
                out_.emplace(serial, Clock::now());
                xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(connection_);
                next += PingInterval;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            poll(&wait, 1, static_cast<int>(std::max<long long>(0, left.count())));
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                    message->type == protocols_ && message->data.data32[0] == ping_ &&
                    message->data.data32[2] == window_) {
                    if (const auto sent = out_.find(message->data.data32[1]); sent != out_.end()) {
                        answered_.push_back(Milliseconds(Clock::now() - sent->second).count());
                        out_.erase(sent);
                    }
                }
                std::free(event);
            }
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t ping_ = 0;
    std::atomic<bool> stop_ = false;
    // The thread's own until it is joined.
    std::map<std::uint32_t, Clock::time_point> out_;
    std::vector<double> answered_;
    std::thread thread_;
};

// A visible window of the process whose title `title` matches, other than
// `other`; 0 while there is none.
xcb_window_t WindowOf(qint64 pid, const QString& title, xcb_window_t other) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                              QString::number(pid), "--name", title});
    if (!xdotool.waitForFinished(PatienceMs))
        return 0;
    for (const QByteArray& line : xdotool.readAllStandardOutput().split('\n')) {
        if (const xcb_window_t window = line.toUInt(); window && window != other)
            return window;
    }
    return 0;
}

// Gives `window` the keyboard and types `keys` into it, as a user would.
void TypeInto(xcb_window_t window, const QStringList& keys) {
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
xcb_window_t AwaitWindow(const QProcess& program, const QString& title, int patienceMs,
                         xcb_window_t other = 0) {
    QElapsedTimer waited;
    waited.start();
    xcb_window_t window = 0;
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
    const xcb_window_t window = AwaitWindow(program, QStringLiteral("^Prime number$"), PatienceMs);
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

    Pinger pinger(window);
    QVERIFY2(pinger.Usable(), "no connection to the X server");
    TypeInto(window, {"BackSpace", "2", "1", "4", "7", "4", "8", "3", "6", "4", "7", "Return"});
    const xcb_window_t box =
        AwaitWindow(program, QStringLiteral("^Out of memory$"), SearchPatienceMs);
    if (box)
        QTest::qWait(BoxPingedMs);
    const Pinger::Trips trips = pinger.Stop();
    QVERIFY2(program.state() == QProcess::Running, "the program ended during the search");
    QVERIFY2(box, "no box said that memory ran out");
    QVERIFY(!trips.answered.empty());
    const double slowest = std::max(
        trips.answered.back(), trips.waiting.empty()
                                   ? 0.0
                                   : *std::max_element(trips.waiting.begin(), trips.waiting.end()));
    const auto late = std::count_if(trips.answered.begin(), trips.answered.end(),
                                    [](double trip) { return trip > LongestAnswer.count(); });
    qInfo("%zu pings answered: median %.1f ms, slowest %.1f ms, %td over %.0f ms; %zu still out",
          trips.answered.size(), trips.answered[trips.answered.size() / 2], trips.answered.back(),
          late, LongestAnswer.count(), trips.waiting.size());
    QVERIFY2(slowest <= LongestAnswer.count(),
             qPrintable(QStringLiteral("a ping waited %1 ms for its answer").arg(slowest)));

    // The list that the box told of is saved whole, and a new search runs.
    TypeInto(box, {"Return"});
    TypeInto(window, {"F10", "Return"});
    const QString listFile = workDir.filePath(QStringLiteral("recoad.txt"));
    const std::uint64_t saved = CheckListFile(listFile);
    QVERIFY2(saved > 0, "the list file holds no prefix of the primes");
    QVERIFY(QFile::remove(listFile));
    const xcb_window_t savedBox =
        AwaitWindow(program, QStringLiteral("^Prime number$"), PatienceMs, window);
    QVERIFY2(savedBox, "no box said that the list was saved");
    TypeInto(savedBox, {"Return"});
    TypeInto(window, QStringList(10, QStringLiteral("BackSpace")) +
                         QStringList{"1", "0", "0", "0", "Return"});
    const xcb_window_t finished = AwaitWindow(program, QStringLiteral("^Primora$"), PatienceMs);
    QVERIFY2(finished, "no completion box after the search for 1000");
    TypeInto(finished, {"Return"});
    TypeInto(window, {"F10", "Return"});
    QCOMPARE(CheckListFile(listFile), std::uint64_t{168});
    if (group)
        QCOMPARE(group->OomKills(), 0);
    qInfo("the list kept %llu primes", static_cast<unsigned long long>(saved));
}

int main(int argc, char* argv[]) {
    const QByteArray display = qgetenv("PRIMORA_X11_DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "No X server: tools/with_session.sh starts a desktop session and "
                             "names its X display in PRIMORA_X11_DISPLAY.\n");
        return qEnvironmentVariableIsSet("CI") ? EXIT_FAILURE : SkipReturnCode;
    }
    qputenv("DISPLAY", display);
    QCoreApplication app(argc, argv);
    TestMemoryLimitWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_memory_limit_window.moc"
