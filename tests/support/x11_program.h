#pragma once

// The program itself for the X11 window tests, started as a user starts it:
// its window found, the keyboard given to it, a limit typed and a search
// seen running; and a dismisser of the window's own message boxes.

#include "limit.h"
#include "x11_client.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include <chrono>

namespace x11 {

inline constexpr int BoxHoldMs = 1000;
// How long the server and a busy program may take to pass on what was typed.
// How long a test looks at a process to tell whether it computes.
inline constexpr int ComputingMs = 1000;

// CPU time that the process has used, as the kernel counts it.
inline std::chrono::milliseconds CpuTime(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // The command's name, in brackets, may hold blanks.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    const long ticks = fields[11].toLong() + fields[12].toLong(); // utime, stime
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// Whether the process computes, as a search does.
inline bool Computing(qint64 pid) {
    // A tenth of a core: an idle program uses next to none, while a search on
    // a machine with few cores and many tests may get little more.
    const auto before = CpuTime(pid);
    QTest::qWait(ComputingMs);
    return CpuTime(pid) - before >= std::chrono::milliseconds(100);
}

// A visible window of the process whose title `title` matches, other than
// `other`; 0 while there is none.
inline xcb_window_t WindowOf(qint64 pid, const QString& title, xcb_window_t other = 0) {
    QProcess xdotool;
    // Without --all, xdotool takes a window that meets any one of the two.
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

// Gives the window the keyboard, as a click on it would.
inline void Activate(xcb_window_t window) {
    AskManager(window, "_NET_ACTIVE_WINDOW", {FromPager, XCB_CURRENT_TIME, 0});
    AwaitKeyboard(window);
}

// The program itself, as a user starts it, in a scratch directory.
class Program {
  public:
    explicit Program(const QString& workDir) {
        process_.setWorkingDirectory(workDir);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(PRIMORA_PROGRAM), QStringList{});
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished(PatienceMs);
    }

    QProcess& Process() { return process_; }
    qint64 Pid() const { return process_.processId(); }
    xcb_window_t Window() const { return window_; }

    // Waits for its window, framed, and gives it the keyboard.
    void Open() {
        QVERIFY2(process_.waitForStarted(PatienceMs), "the program did not start");
        QTRY_VERIFY2_WITH_TIMEOUT((window_ = WindowOf(Pid(), QStringLiteral("^Prime number$"))),
                                  "no window titled Prime number appeared", PatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(Values(window_, primora::x11::FrameExtents).size() == 4,
                                 PatienceMs);
        Activate(window_);
    }

    // Types the limit in place of the first one and presses Enter; returns
    // once the search runs.
    void StartSearch(primora::Limit limit) {
        QStringList keys{"BackSpace"};
        for (const QChar digit : QString::number(limit))
            keys << QString(digit);
        TypeKeys(keys << "Return");
        QTRY_VERIFY2_WITH_TIMEOUT(Computing(Pid()), "the program does not search", PatienceMs);
    }

    // The completion box, 0 while it is not shown.
    xcb_window_t Box() const { return WindowOf(Pid(), QStringLiteral("^Primora$")); }

  private:
    QProcess process_;
    xcb_window_t window_ = 0;
};

// Dismisses the program's message box once it has been up for BoxHoldMs,
// and tells whether it stayed up that long (a key typed too early, which
// reached it, would have dismissed it at once).
class BoxDismisser {
  public:
    explicit BoxDismisser(const QWidget& window) {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this, &window] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!shown_.isValid())
                shown_.start();
            if (shown_.elapsed() < BoxHoldMs)
                return;
            held_ = true;
            windowShownMeanwhile_ = window.isVisible();
            box->done(QMessageBox::Ok);
        });
        poll_.start();
    }

    bool Held() const { return held_; }
    bool WindowShownMeanwhile() const { return windowShownMeanwhile_; }

  private:
    QTimer poll_;
    QElapsedTimer shown_;
    bool held_ = false;
    bool windowShownMeanwhile_ = false;
};

} // namespace x11
