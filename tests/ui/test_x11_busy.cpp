// The window while it searches, on a real X server under a real window
// manager: the busy pointer, the answers to the manager's pings, the input
// that the search holds off, and a close that waits for the search.

#include "display_watcher.h"
#include "sized_search.h"
#include "x11_client.h"
#include "x11_program.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace x11;

namespace {

// A search of minutes even on the fastest machine, for a test that ends the
// program itself.
constexpr auto WholeRange = static_cast<primora::Limit>(primora::HighestLimit);
// Pings during a search, and how long the answer to each may take.
constexpr std::size_t SearchPings = 25;
constexpr auto PingPatience = std::chrono::milliseconds(1000);
// How long the server and a busy program may take to pass on what was typed.
constexpr int InputSettleMs = 1000;
// How long the input of holdsInputDuringSearch takes to reach the window:
// half a second here, a second or two on a busy machine, and InputSettleMs.
constexpr std::chrono::milliseconds InputMs{2000 + InputSettleMs};

// For the log: the search that a test sized on this machine, and how long it
// took.
void Report(const SizedSearch& search, std::chrono::milliseconds took) {
    qInfo("searched to %d in %lld ms: at least %lld ms and at most %lld ms by the measure",
          search.limit, static_cast<long long>(took.count()),
          static_cast<long long>(search.lasts.count()),
          static_cast<long long>(search.endsWithin.count()));
}

} // namespace

class TestX11Busy : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void holdsInputDuringSearch();
    void showsBusyCursorDuringSearch();
    void answersPingsDuringSearch();
    void closesOnceStartReturns();

  private:
    WatchedDisplay display_;
};

void TestX11Busy::initTestCase() {
    display_.Start();
}

void TestX11Busy::holdsInputDuringSearch() {
    const SizedSearch search = SizeSearch(InputMs);
    RecordingServices services(ProgramServices);
    services.passed.boxes = true;
    Form1 window(&services);
    OpenActive(window);
    VerifyOpened(window, Settled(window));
    auto* text1 = window.findChild<QLineEdit*>("Text1");
    const QString limit = QString::number(search.limit);
    text1->setText(limit);
    auto* start = window.findChild<QPushButton*>("Command1");
    auto* list1 = window.findChild<QWidget*>("List1");
    QSignalSpy ended(window.findChild<QAction*>("Endkey"), &QAction::triggered);
    const QPoint onStart = start->mapToGlobal(start->rect().center()) * Scale(window);
    const QSize requested = QSize(130, 260) * Scale(window); // a new height, in device pixels
    const xcb_window_t id = Id(window);

    // The user's hands during the search, from a thread of their own: the
    // window's thread is inside the search.
    std::atomic<bool> busy = false;
    std::atomic<bool> allSent = false;
    QElapsedTimer searching;
    std::chrono::milliseconds took{};
    services.onBusy = [&](bool now) {
        if (now)
            searching.start();
        else
            took = std::chrono::milliseconds(searching.elapsed());
        busy = now;
    };
    std::thread hands([&] {
        while (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const QByteArray script = QStringLiteral("xdotool key --delay 60 5 6 Return && "
                                                 "xdotool mousemove %1 %2 click 1 && "
                                                 "xdotool key --delay 60 F10 Right Return && "
                                                 "xdotool windowsize %3 %4 %5")
                                      .arg(onStart.x())
                                      .arg(onStart.y())
                                      .arg(id)
                                      .arg(requested.width())
                                      .arg(requested.height())
                                      .toLocal8Bit();
        const bool sent = std::system(script.constData()) == 0;
        // Input that comes just as a search ends may reach the box that
        // follows, as it would for a user; this must reach the search.
        std::this_thread::sleep_for(std::chrono::milliseconds(InputSettleMs));
        allSent = sent && busy;
    });
    // What the window shows of the resize meanwhile: the event loop runs
    // between parts of the search, so this timer does too.
    const int listHeight = list1->height();
    const int windowHeight = window.height();
    bool resized = false;
    bool ruleRan = false;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!busy)
            return;
        resized = resized || window.height() != windowHeight;
        ruleRan = ruleRan || list1->height() != listHeight;
    });
    probe.start();
    BoxDismisser dismisser(window);

    start->click();
    hands.join();
    probe.stop();
    Report(search, took);
    QVERIFY2(allSent, "the search ended before all the input had reached it");
    // Nothing typed, clicked or chosen took effect: no digit, no second
    // search, no End, and the Enter typed did not dismiss the box.
    QCOMPARE(text1->text(), limit);
    QCOMPARE(services.Prompts().size(), 1);
    QVERIFY(services.Prompts().first().startsWith(QStringLiteral("Finished!")));
    QVERIFY2(dismisser.Held(), "the box did not stay up until the test dismissed it");
    QCOMPARE(ended.count(), 0);
    QVERIFY(window.isVisible());
    // The manager's resize reached the window during the search, and the
    // rule after it.
    QVERIFY2(resized, "the window heard of no resize during the search");
    QVERIFY2(!ruleRan, "the resize rule ran during the search");
    const Placement after = Settled(window);
    QCOMPARE(after.client.height(), requested.height());
    VerifyHeldBy(window, after);
}

void TestX11Busy::showsBusyCursorDuringSearch() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    auto* list1 = window.findChild<QWidget*>("List1");
    QCursor::setPos(list1->mapToGlobal(list1->rect().center()));
    QTRY_VERIFY(list1->rect().contains(list1->mapFromGlobal(QCursor::pos())));
    QTest::qWait(200);
    const std::uint32_t arrow = display_.Watcher().CursorShown();
    std::size_t from = display_.Watcher().CursorsShown(window);

    // The window's thread waits where the search would keep it busy: the
    // display must show the change without the event loop's help.
    std::vector<bool> shown;
    services.onBusy = [&](bool busy) {
        shown.push_back(display_.Watcher().AwaitCursor(
            from, [&](std::uint32_t cursor) { return busy ? cursor != arrow : cursor == arrow; }));
    };
    window.findChild<QLineEdit*>("Text1")->setText(QStringLiteral("1000"));
    window.findChild<QPushButton*>("Command1")->click();
    QCOMPARE(shown, (std::vector<bool>{true, true}));
    QCOMPARE(services.Prompts().size(), 1);
    QCOMPARE(display_.Watcher().CursorShown(), arrow);
}

void TestX11Busy::answersPingsDuringSearch() {
    Program program(display_.WorkDir());
    program.Open();
    if (QTest::currentTestFailed())
        return;
    // Idle first, so that a failure below cannot come from pongs that this
    // display never shows.
    QVERIFY2(display_.Watcher().Ping(program.Window(), PingPatience),
             "no answer to a ping while idle");

    // The search need not end: the program is killed after the last ping.
    program.StartSearch(WholeRange);
    std::vector<double> trips;
    for (std::size_t ping = 0; ping < SearchPings; ++ping) {
        const auto trip = display_.Watcher().Ping(program.Window(), PingPatience);
        QVERIFY2(trip, qPrintable(QStringLiteral("ping %1 of the search got no answer within %2 ms")
                                      .arg(ping + 1)
                                      .arg(PingPatience.count())));
        trips.push_back(trip->count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(trips.begin(), trips.end());
    QVERIFY2(!program.Box() && Computing(program.Pid()),
             qPrintable(QStringLiteral("the search ended before the last ping (the worst took "
                                       "%1 ms)")
                            .arg(trips.back())));
    qInfo("%zu pings during the search: median %.1f ms, worst %.1f ms", trips.size(),
          trips[trips.size() / 2], trips.back());
}

void TestX11Busy::closesOnceStartReturns() {
    if (qgetenv("XDG_CURRENT_DESKTOP") != "KDE")
        QSKIP("only KDE's kwin shows its own box (kwin_killer_helper) for a window that does not "
              "answer a close");
    // The user closes the window some seconds into the search, and it must
    // still run well past the 5 s after which kwin offers to end a program
    // that does not answer; then come two looks at the processor.
    constexpr int BeforeCloseMs = 3000;
    constexpr int AfterCloseMs = 12000;
    const SizedSearch search =
        SizeSearch(std::chrono::milliseconds(BeforeCloseMs + AfterCloseMs + 3 * ComputingMs));
    Program program(display_.WorkDir());
    program.Open();
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer searching;
    searching.start();
    program.StartSearch(search.limit);
    QTest::qWait(BeforeCloseMs);
    // As the close button does: kwin asks the program to close its window,
    // and pings it.
    AskManager(program.Window(), "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, FromPager});
    QTest::qWait(AfterCloseMs);
    QProcess killer;
    killer.start(QStringLiteral("xdotool"), {"search", "--classname", "^kwin_killer_helper$"});
    QVERIFY(killer.waitForFinished(PatienceMs));
    QVERIFY2(killer.readAllStandardOutput().isEmpty(),
             "kwin offers to end the program, which did not answer its ping");
    QCOMPARE(program.Process().state(), QProcess::Running);
    QVERIFY2(Computing(program.Pid()) && !program.Box(), "the search no longer runs");

    // The close waits for the Start command, which ends when its box does.
    // Timed here: QTRY counts only its own waits, not the looks, and waits
    // twice as long again before it fails.
    xcb_window_t box = 0;
    while (!(box = program.Box()) && searching.elapsed() < search.endsWithin.count())
        QTest::qWait(50);
    Report(search, std::chrono::milliseconds(searching.elapsed()));
    QVERIFY2(box, "no completion box by the end that the search's measure gives");
    QTest::qWait(BoxHoldMs);
    QVERIFY2(program.Process().state() == QProcess::Running,
             "the program ended while its box was up");
    Activate(box);
    QElapsedTimer sinceDismissed;
    sinceDismissed.start();
    TypeKeys({"Return"});
    QVERIFY2(program.Process().waitForFinished(2000),
             "the program did not end within 2 s of its box");
    qInfo("the program ended %lld ms after Enter was typed at its box", sinceDismissed.elapsed());
    QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.Process().exitCode(), 0);
}

int main(int argc, char* argv[]) {
    return RunOnX11<TestX11Busy>(argc, argv);
}

#include "test_x11_busy.moc"
