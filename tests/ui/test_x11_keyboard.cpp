// The keys that X11 really sends, typed through the server as a keyboard
// would, under a real window manager: the key filter and its bell, the menu
// from the keyboard, End, and an entry of the list kept in sight.

#include "display_watcher.h"
#include "prime_list_view.h"
#include "x11_client.h"

#include <QClipboard>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <utility>
#include <vector>

using namespace x11;

class TestX11Keyboard : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void filtersRealKeysAndBeeps_data();
    void filtersRealKeysAndBeeps();
    void reachesMenuFromKeyboard_data();
    void reachesMenuFromKeyboard();
    void keepsKeyboardEntryInSight();
    // Last: once End has stopped the event loop, no modal box of this process
    // waits any more (Qt's loops end at once).
    void endsFromKeyboard();

  private:
    WatchedDisplay display_;
};

void TestX11Keyboard::initTestCase() {
    display_.Start();
}

void TestX11Keyboard::filtersRealKeysAndBeeps_data() {
    QTest::addColumn<QStringList>("keys"); // xdotool key names
    QTest::addColumn<int>("bells");
    QTest::addColumn<QString>("text1"); // Text1 starts as "2" with the cursor at its end

    QTest::newRow("digits") << QStringList{"5", "KP_7"} << 0 << "257";
    QTest::newRow("BackSpace") << QStringList{"BackSpace"} << 0 << "";
    QTest::newRow("letter") << QStringList{"a"} << 1 << "2";
    QTest::newRow("minus and space") << QStringList{"minus", "space"} << 2 << "2";
    QTest::newRow("Ctrl+V pastes nothing") << QStringList{"ctrl+v"} << 1 << "2";
    QTest::newRow("Ctrl+C") << QStringList{"ctrl+c"} << 1 << "2";
    QTest::newRow("Escape") << QStringList{"Escape"} << 1 << "2";
    QTest::newRow("Delete deletes") << QStringList{"Home", "Delete"} << 0 << "";
    QTest::newRow("arrows and F2") << QStringList{"Left", "Right", "F2"} << 0 << "2";
    QTest::newRow("Tab moves on") << QStringList{"Tab", "Tab", "Tab"} << 0 << "2";
    QTest::newRow("dead key composes e acute") << QStringList{"dead_acute", "e"} << 1 << "2";
}

void TestX11Keyboard::filtersRealKeysAndBeeps() {
    QFETCH(QStringList, keys);
    QFETCH(int, bells);
    QFETCH(QString, text1);

    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    auto* textBox = window.findChild<QLineEdit*>("Text1");
    textBox->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("99"));
    display_.Watcher().TakeBells(window);

    TypeKeys(keys);
    QTRY_COMPARE(textBox->text(), text1);
    QCOMPARE(display_.Watcher().TakeBells(window), bells);
    QVERIFY(services.Prompts().isEmpty());
}

void TestX11Keyboard::reachesMenuFromKeyboard_data() {
    QTest::addColumn<QStringList>("keys"); // xdotool key names, after which the menu bar is left
    QTest::addColumn<QStringList>("prompts");

    const QStringList saved{"Saved"};
    QTest::newRow("F10, Enter") << QStringList{"F10", "Return"} << saved;
    QTest::newRow("Alt, Enter") << QStringList{"alt", "Return"} << saved;
    QTest::newRow("F10, Right, Left, Enter")
        << QStringList{"F10", "Right", "Left", "Return"} << saved;
    QTest::newRow("Alt, Left wraps to End, Right back, Enter")
        << QStringList{"alt", "Left", "Right", "Return"} << saved;
    QTest::newRow("F10, Escape") << QStringList{"F10", "Escape"} << QStringList{};
    QTest::newRow("Alt, Escape") << QStringList{"alt", "Escape"} << QStringList{};
    QTest::newRow("F10 twice") << QStringList{"F10", "F10"} << QStringList{};
}

void TestX11Keyboard::reachesMenuFromKeyboard() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, prompts);

    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    auto* text1 = window.findChild<QLineEdit*>("Text1");
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    QFile::remove(QStringLiteral("recoad.txt"));
    display_.Watcher().TakeBells(window);

    TypeKeys(keys.mid(0, 1));
    QTRY_VERIFY(window.menuBar()->hasFocus());
    QCOMPARE(window.menuBar()->activeAction(), window.findChild<QAction*>("Save"));
    TypeKeys(keys.mid(1));
    // The keyboard goes back to where it was, and the key filter holds there.
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    QCOMPARE(services.Prompts(), prompts);
    QCOMPARE(QFile::exists(QStringLiteral("recoad.txt")), !prompts.isEmpty());
    QCOMPARE(display_.Watcher().TakeBells(window), 0);
    TypeKeys({"5", "a"});
    QTRY_COMPARE(text1->text(), QStringLiteral("25"));
    QCOMPARE(display_.Watcher().TakeBells(window), 1);
}

void TestX11Keyboard::keepsKeyboardEntryInSight() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    window.findChild<QLineEdit*>("Text1")->setText(QStringLiteral("1000"));
    window.findChild<QPushButton*>("Command1")->click();
    auto* list1 = window.findChild<primora::PrimeListView*>("List1");
    list1->setFocus();
    // The rule makes the list a little taller than the part that the window
    // shows, by as much as the manager's frame is tall.
    Settled(window);
    const int shownBottom = window.centralWidget()->height();
    if (list1->geometry().bottom() < shownBottom)
        QSKIP("this manager's frame is too thin at this scale for the list to run past the window");

    // Each key with the entry that it selects: the first Down selects the
    // first entry, a page is one row less than the list shows, and the 168
    // primes below 1000 end at entry 167.
    QCOMPARE(list1->CurrentIndex(), -1);
    const std::int64_t page = list1->VisibleRowCount() - 1;
    const std::vector<std::pair<QString, std::int64_t>> steps{
        {"Down", 0}, {"Down", 1},        {"Down", 2},  {"Down", 3},          {"Down", 4},
        {"Down", 5}, {"Next", 5 + page}, {"End", 167}, {"Prior", 167 - page}};
    for (const auto& [key, current] : steps) {
        TypeKeys({key});
        QTRY_COMPARE_WITH_TIMEOUT(list1->CurrentIndex(), current, PatienceMs);
        const int row = static_cast<int>(list1->CurrentIndex() - list1->TopIndex());
        const QPoint top =
            list1->viewport()->mapTo(window.centralWidget(), QPoint(0, row * list1->RowHeight()));
        QVERIFY2(top.y() >= 0 && top.y() + list1->RowHeight() <= shownBottom,
                 qPrintable(QStringLiteral("after %1 entry %2 lies at %3..%4, the window shows "
                                           "0..%5")
                                .arg(key)
                                .arg(list1->CurrentIndex())
                                .arg(top.y())
                                .arg(top.y() + list1->RowHeight())
                                .arg(shownBottom)));
    }
}

void TestX11Keyboard::endsFromKeyboard() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    display_.Watcher().TakeBells(window);

    // End stops the event loop that runs while the keys arrive.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{"key", "--delay", "60", "F10", "Right", "Return"});
    QEventLoop loop;
    QTimer::singleShot(PatienceMs, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QVERIFY(xdotool.waitForFinished(PatienceMs));
    QVERIFY(services.Prompts().isEmpty());
    QCOMPARE(display_.Watcher().TakeBells(window), 0);
}

int main(int argc, char* argv[]) {
    return RunOnX11<TestX11Keyboard>(argc, argv);
}

#include "test_x11_keyboard.moc"
