// The window's size under a real window manager on a real X server: the
// frame that the manager draws, its maximising, minimising and resizing, each
// in a window of its own, as a fresh start of the program would open it, and
// judged once the manager and the window have stopped moving it. These are
// the races with the manager, which the busy sessions run again.

#include "x11_client.h"

#include <QTest>

using namespace x11;

namespace {

// The races with the manager are lost now and then, not every time.
constexpr int FreshStarts = 5;

// One row for each window opened anew, as the program opens it at its start.
void AddFreshStarts() {
    QTest::addColumn<int>("start");
    for (int start = 1; start <= FreshStarts; ++start)
        QTest::addRow("start %d", start) << start;
}

} // namespace

class TestX11Sizing : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void opensHeldByTheRule_data();
    void opensHeldByTheRule();
    void maximisesAndRestores_data();
    void maximisesAndRestores();
    void minimisesAndRestores();
    void holdsWidthAgainstManager_data();
    void holdsWidthAgainstManager();
};

void TestX11Sizing::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestX11Sizing::opensHeldByTheRule_data() {
    AddFreshStarts();
}

void TestX11Sizing::opensHeldByTheRule() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    Open(window);
    const Placement place = Settled(window);
    Report("opened", place);
    VerifyOpened(window, place);
    QCOMPARE(window.windowHandle()->title(), QStringLiteral("Prime number"));
}

void TestX11Sizing::maximisesAndRestores_data() {
    AddFreshStarts();
}

void TestX11Sizing::maximisesAndRestores() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    Open(window);
    const Placement normal = Settled(window);
    VerifyOpened(window, normal);

    for (int round = 1; round <= 2; ++round) {
        Maximise(window, StateAdd);
        QTRY_VERIFY_WITH_TIMEOUT(PlacementOf(window).maximised, PatienceMs);
        const Placement maximised = Settled(window, Expected::Maximised);
        Report("maximised", maximised);
        QVERIFY2(maximised.maximised, qPrintable(QStringLiteral("round %1: the manager no longer "
                                                                "counts the window maximised")
                                                     .arg(round)));
        QVERIFY2(maximised.outer.contains(WorkArea()),
                 qPrintable(QStringLiteral("round %1: %2x%3 does not fill the work area")
                                .arg(round)
                                .arg(maximised.outer.width())
                                .arg(maximised.outer.height())));
        QCOMPARE(maximised.listHeight, ExpectedListHeight(window, maximised));

        Maximise(window, StateRemove);
        QTRY_VERIFY_WITH_TIMEOUT(!PlacementOf(window).maximised, PatienceMs);
        const Placement restored = Settled(window);
        Report("restored", restored);
        VerifyOpened(window, restored);
    }
}

void TestX11Sizing::minimisesAndRestores() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    VerifyOpened(window, Settled(window));

    for (int round = 1; round <= 2; ++round) {
        AskManager(window, "WM_CHANGE_STATE", {IconicState});
        QTRY_VERIFY_WITH_TIMEOUT(PlacementOf(window).minimised, PatienceMs);
        AskManager(window, "_NET_ACTIVE_WINDOW", {FromPager, XCB_CURRENT_TIME, 0});
        QTRY_VERIFY_WITH_TIMEOUT(!PlacementOf(window).minimised, PatienceMs);
        VerifyOpened(window, Settled(window));
    }
}

void TestX11Sizing::holdsWidthAgainstManager_data() {
    QTest::addColumn<QSize>("requested"); // client size, in the program's pixels

    QTest::newRow("wider and taller") << QSize(420, 320);
    QTest::newRow("narrower and shorter") << QSize(60, 70);
    QTest::newRow("height alone") << QSize(130, 260);
    QTest::newRow("width alone") << QSize(300, 118);
}

void TestX11Sizing::holdsWidthAgainstManager() {
    QFETCH(QSize, requested);

    RecordingServices services(ProgramServices);
    Form1 window(&services);
    Open(window);
    VerifyOpened(window, Settled(window));

    // Twice, so that the second request meets a window the rule has held once.
    for (int round = 1; round <= 2; ++round) {
        RequestClientSize(window, requested);
        QTRY_COMPARE_WITH_TIMEOUT(PlacementOf(window).client.height(),
                                  qRound(requested.height() * Scale(window)), PatienceMs);
        VerifyHeldBy(window, Settled(window));
    }
}

int main(int argc, char* argv[]) {
    return RunOnX11<TestX11Sizing>(argc, argv);
}

#include "test_x11_sizing.moc"
