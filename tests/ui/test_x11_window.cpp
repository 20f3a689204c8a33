// The window on a real X server with a real window manager: the frame, the
// window manager's resizes, the keys that X11 really sends, and the beep.
// tools/test.sh starts Xvfb with openbox and names the display in
// PRIMORA_X11_DISPLAY.

#include "form1.h"
#include "resize_rule.h"
#include "toolkit_services.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>
// The XKB header names a member "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using primora::Form1;

namespace {

constexpr int SkipReturnCode = 77;

// Beeps for real, records message boxes instead of blocking on them.
class BeepingServices final : public primora::ToolkitServices {
  public:
    void MessageBox(const QString& prompt, primora::MessageIcon, const QString&) override {
        prompts << prompt;
    }
    void Beep() override { QApplication::beep(); }
    QStringList prompts;
};

// A second client of the display that counts the bells the server rings.
class BellCounter {
  public:
    explicit BellCounter(const QByteArray& display)
        : connection_(xcb_connect(display.constData(), nullptr)) {
        auto* reply = xcb_xkb_use_extension_reply(
            connection_,
            xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr);
        usable_ = reply && reply->supported;
        std::free(reply);
        if (!usable_)
            return;
        eventBase_ = xcb_get_extension_data(connection_, &xcb_xkb_id)->first_event;
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_BELL_NOTIFY,
                              0, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr);
        Sync();
    }
    ~BellCounter() { xcb_disconnect(connection_); }

    bool Usable() const { return usable_; }

    // Bells rung since the last call, after the server has caught up.
    int Take() {
        QTest::qWait(150);
        Sync();
        int bells = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto* bell = reinterpret_cast<xcb_xkb_bell_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == eventBase_ && bell->xkbType == XCB_XKB_BELL_NOTIFY)
                ++bells;
            std::free(event);
        }
        return bells;
    }

  private:
    // A round trip: every request sent before it has been handled.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    bool usable_ = false;
    std::uint8_t eventBase_ = 0;
};

xcb_connection_t* QtConnection() {
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The outer rectangle as the window manager's frame window has it.
QRect FrameOnServer(const QWidget& window) {
    xcb_connection_t* connection = QtConnection();
    xcb_window_t current = static_cast<xcb_window_t>(window.winId());
    xcb_window_t root = 0;
    // Climb to the child of the root: the frame that the manager put around us.
    for (;;) {
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root)
            break;
        current = parent;
    }
    auto* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, current), nullptr);
    const QRect frame(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                      geometry->height + 2 * geometry->border_width);
    std::free(geometry);
    return frame;
}

// Asks for a new client size the way another client would: the window manager
// intercepts the request and resizes the window itself.
void RequestClientSize(const QWidget& window, QSize size) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width()),
                                    static_cast<std::uint32_t>(size.height())};
    xcb_configure_window(QtConnection(), static_cast<xcb_window_t>(window.winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(QtConnection());
}

int ExpectedListHeight(const QWidget& window) {
    const float twips =
        primora::ListHeightFor(static_cast<float>(FrameOnServer(window).height() * 15));
    return static_cast<int>(std::lround(twips / 15));
}

// Types through the X server, as a keyboard would.
void TypeKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{"key", "--delay", "30"} + keys);
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
}

} // namespace

class TestX11Window : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void opensWithFrameAtItsPlace();
    void holdsWidthAgainstManager_data();
    void holdsWidthAgainstManager();
    void filtersRealKeysAndBeeps_data();
    void filtersRealKeysAndBeeps();

  private:
    std::unique_ptr<BellCounter> bells_;
};

void TestX11Window::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    bells_ = std::make_unique<BellCounter>(qgetenv("DISPLAY"));
    QVERIFY2(bells_->Usable(), "the X server has no XKB extension");
}

void TestX11Window::opensWithFrameAtItsPlace() {
    BeepingServices services;
    Form1 window(&services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The frame is known only once the manager has reparented the window.
    QTRY_COMPARE(FrameOnServer(window).width(), 140);
    QCOMPARE(window.frameGeometry().width(), 140);
    QCOMPARE(window.centralWidget()->mapToGlobal(QPoint(0, 0)), QPoint(354, 208));
    QTRY_COMPARE(window.findChild<QWidget*>("List1")->height(), ExpectedListHeight(window));
    QCOMPARE(window.windowHandle()->title(), QStringLiteral("Prime number"));
}

void TestX11Window::holdsWidthAgainstManager_data() {
    QTest::addColumn<QSize>("requested");

    QTest::newRow("wider and taller") << QSize(420, 320);
    QTest::newRow("narrower and shorter") << QSize(60, 70);
    QTest::newRow("height alone") << QSize(138, 260);
}

void TestX11Window::holdsWidthAgainstManager() {
    QFETCH(QSize, requested);

    BeepingServices services;
    Form1 window(&services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(FrameOnServer(window).width(), 140);

    RequestClientSize(window, requested);
    QTRY_COMPARE(window.height(), requested.height());
    QTRY_COMPARE(FrameOnServer(window).width(), 140);
    QTRY_COMPARE(window.findChild<QWidget*>("List1")->height(), ExpectedListHeight(window));
}

void TestX11Window::filtersRealKeysAndBeeps_data() {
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

void TestX11Window::filtersRealKeysAndBeeps() {
    QFETCH(QStringList, keys);
    QFETCH(int, bells);
    QFETCH(QString, text1);

    BeepingServices services;
    Form1 window(&services);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* textBox = window.findChild<QLineEdit*>("Text1");
    textBox->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("99"));
    bells_->Take();

    TypeKeys(keys);
    QTRY_COMPARE(textBox->text(), text1);
    QCOMPARE(bells_->Take(), bells);
    QVERIFY(services.prompts.isEmpty());
}

int main(int argc, char* argv[]) {
    const QByteArray display = qgetenv("PRIMORA_X11_DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "No X server: tools/test.sh starts Xvfb with openbox and names "
                             "it in PRIMORA_X11_DISPLAY.\n");
        return qEnvironmentVariableIsSet("CI") ? EXIT_FAILURE : SkipReturnCode;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11Window test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_x11_window.moc"
