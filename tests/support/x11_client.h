#pragma once

// What the window tests on a real X server share: Qt's own connection to the
// display, the properties that the manager sets on the window, the requests
// that a pager or another client sends, and the window's placement once the
// manager and the window have stopped moving it. tools/with_session.sh starts
// the session (a manager on Xvfb, or a Wayland desktop with XWayland) and
// names its X display in PRIMORA_X11_DISPLAY; RunOnX11 starts a test there.

#include "expected_list_height.h"
#include "form1.h"
#include "recording_services.h"
#include "x11_properties.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace x11 {

using primora::Form1;

// How long the window must keep still before its place counts as settled.
inline constexpr int SettleMs = 300;
// How long the window must hold the keyboard before keys are typed at it.
inline constexpr int KeyboardSettleMs = 100;
// How long a manager may take to do what it is asked, on a busy machine.
inline constexpr int PatienceMs = 20000;

// The program's own beep and busy pointer; message boxes are recorded instead
// of blocking the test, unless the test wants them shown.
inline constexpr RecordingServices::Passed ProgramServices{.beeps = true, .busy = true};

inline xcb_connection_t* QtConnection() {
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

inline xcb_window_t Root() {
    return xcb_setup_roots_iterator(xcb_get_setup(QtConnection())).data->root;
}

inline xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        QtConnection(),
        xcb_intern_atom(QtConnection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The 32-bit values of a window's property, empty when it has none.
inline std::vector<std::uint32_t> Values(xcb_window_t window, const char* property) {
    return primora::x11::Values(QtConnection(), window, Atom(property));
}

inline xcb_window_t Id(const QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

// A message of 32-bit values about `window`.
inline xcb_client_message_event_t ClientMessage(xcb_window_t window, xcb_atom_t type,
                                                const std::vector<std::uint32_t>& data) {
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    return message;
}

// A message to the window manager about `window`, as pagers and wmctrl send it.
inline void AskManager(xcb_window_t window, const char* type,
                       const std::vector<std::uint32_t>& data) {
    const xcb_client_message_event_t message = ClientMessage(window, Atom(type), data);
    xcb_send_event(QtConnection(), 0, Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(QtConnection());
}

inline void AskManager(const QWidget& window, const char* type,
                       const std::vector<std::uint32_t>& data) {
    AskManager(Id(window), type, data);
}

inline constexpr std::uint32_t StateRemove = 0;
inline constexpr std::uint32_t StateAdd = 1;
inline constexpr std::uint32_t FromPager = 2;
using primora::x11::IconicState;

inline void Maximise(const QWidget& window, std::uint32_t action) {
    AskManager(window, primora::x11::NetState,
               {action, Atom(primora::x11::MaximisedVertically),
                Atom(primora::x11::MaximisedHorizontally), FromPager});
}

// What the server and the manager say of the window, in device pixels.
struct Placement {
    QRect outer;  // the client area grown by the manager's frame extents
    QRect client; // on the root window
    bool framed = false;
    bool maximised = false;
    bool minimised = false;
    int listHeight = 0; // as the program laid it out, in its own pixels

    bool operator==(const Placement&) const = default;
};

// For the log: what the tests measured under each manager.
inline void Report(const char* when, const Placement& place) {
    qInfo("%s: outer %dx%d at %d,%d, client %dx%d, list %d px%s", when, place.outer.width(),
          place.outer.height(), place.outer.x(), place.outer.y(), place.client.width(),
          place.client.height(), place.listHeight, place.maximised ? ", maximised" : "");
}

inline Placement PlacementOf(const QWidget& window) {
    Placement place;
    xcb_connection_t* connection = QtConnection();
    const xcb_window_t id = Id(window);
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    auto* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, Root(), 0, 0), nullptr);
    if (geometry && origin)
        place.client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);

    const std::vector<std::uint32_t> extents = Values(id, primora::x11::FrameExtents);
    place.framed = extents.size() == 4;
    place.outer = place.framed ? place.client.adjusted(-int(extents[0]), -int(extents[2]),
                                                       int(extents[1]), int(extents[3]))
                               : place.client;
    const std::vector<std::uint32_t> state = Values(id, primora::x11::NetState);
    const auto has = [&](const char* name) {
        return std::find(state.begin(), state.end(), Atom(name)) != state.end();
    };
    place.maximised =
        has(primora::x11::MaximisedVertically) && has(primora::x11::MaximisedHorizontally);
    const std::vector<std::uint32_t> wmState = Values(id, primora::x11::WmState);
    place.minimised = !wmState.empty() && wmState[0] == IconicState;
    place.listHeight = window.findChild<QWidget*>("List1")->height();
    return place;
}

// What a test waits for the window to come to.
enum class Expected { Normal, Maximised };

// The placement once it has come to what is expected (or PatienceMs has gone
// by), and then neither the manager nor the window has changed it for
// SettleMs. A busy machine may keep a manager from answering for longer than
// SettleMs; it does not keep the window still long before it gets there.
inline Placement Settled(const QWidget& window, Expected expected = Expected::Normal);

// The work area of the current desktop, where a maximised window goes.
inline QRect WorkArea() {
    const std::vector<std::uint32_t> area = Values(Root(), "_NET_WORKAREA");
    const std::vector<std::uint32_t> desktop = Values(Root(), "_NET_CURRENT_DESKTOP");
    const std::size_t first = 4 * (desktop.empty() ? 0 : desktop[0]);
    if (area.size() < first + 4)
        return QGuiApplication::primaryScreen()->geometry();
    return QRect(int(area[first]), int(area[first + 1]), int(area[first + 2]),
                 int(area[first + 3]));
}

inline qreal Scale(const QWidget& window) {
    return window.devicePixelRatio();
}

inline int HeldOuterWidth(const QWidget& window) {
    return ExpectedOuterWidth(Scale(window));
}

inline int ExpectedListHeight(const QWidget& window, const Placement& place) {
    return ExpectedListPixels(place.outer.height() / Scale(window));
}

// The window as the rule leaves it in the normal state.
inline void VerifyHeldBy(const QWidget& window, const Placement& place) {
    QVERIFY2(place.framed, "the manager gave the window no frame extents");
    QVERIFY(!place.maximised && !place.minimised);
    QCOMPARE(place.outer.width(), HeldOuterWidth(window));
    QCOMPARE(place.listHeight, ExpectedListHeight(window, place));
}

// The client area as the layout gives it, under the menu bar: 1500 twips high
// at (5310, 3120), in the program's own pixels.
inline constexpr int ClientAreaHeight = 100;
inline const QPoint ClientAreaPlace(354, 208);

// The window as it opened, before the user has resized it.
inline void VerifyOpened(const Form1& window, const Placement& place) {
    VerifyHeldBy(window, place);
    QCOMPARE(window.centralWidget()->height(), ClientAreaHeight);
    QCOMPARE(window.centralWidget()->mapToGlobal(QPoint(0, 0)), ClientAreaPlace);
}

inline Placement Settled(const QWidget& window, Expected expected) {
    const auto reached = [&](const Placement& place) {
        if (expected == Expected::Maximised)
            return place.maximised && place.outer.contains(WorkArea());
        return place.framed && !place.maximised && !place.minimised &&
               place.outer.width() == HeldOuterWidth(window);
    };
    QElapsedTimer patience;
    patience.start();
    Placement place = PlacementOf(window);
    while (!reached(place) && patience.elapsed() < PatienceMs) {
        QTest::qWait(20);
        place = PlacementOf(window);
    }
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < SettleMs && patience.elapsed() < 2 * PatienceMs) {
        QTest::qWait(50);
        const Placement now = PlacementOf(window);
        if (!(now == place)) {
            place = now;
            still.restart();
        }
    }
    return place;
}

// Shows a new window and waits for the manager to frame it.
inline void Open(Form1& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, PatienceMs));
    QCOMPARE(window.centralWidget()->height(), ClientAreaHeight);
    QTRY_VERIFY_WITH_TIMEOUT(PlacementOf(window).framed, PatienceMs);
}

// Whether the server sends the keyboard's keys to the window now.
inline bool HasKeyboard(xcb_window_t window) {
    auto* focus =
        xcb_get_input_focus_reply(QtConnection(), xcb_get_input_focus(QtConnection()), nullptr);
    const bool has = focus && focus->focus == window;
    std::free(focus);
    return has;
}

// Opens a window and waits until the keyboard is its own, and stays so: a
// manager may still hand the keyboard on as it handles a window closed a
// moment before.
inline void AwaitKeyboard(xcb_window_t window) {
    QElapsedTimer patience;
    patience.start();
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < KeyboardSettleMs && patience.elapsed() < PatienceMs) {
        QTest::qWait(20);
        if (!HasKeyboard(window))
            held.restart();
    }
    QVERIFY2(HasKeyboard(window), "the manager never gave the window the keyboard");
}

inline void OpenActive(Form1& window) {
    Open(window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, PatienceMs));
    AwaitKeyboard(Id(window));
}

// Asks for a new client size the way another client would: the window manager
// intercepts the request and resizes the window itself.
inline void RequestClientSize(const QWidget& window, QSize size) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width() * Scale(window)),
                                    static_cast<std::uint32_t>(size.height() * Scale(window))};
    xcb_configure_window(QtConnection(), Id(window),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(QtConnection());
}

// Types through the X server, as a keyboard would.
inline void TypeKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{"key", "--delay", "60"} + keys);
    QVERIFY(xdotool.waitForFinished(PatienceMs));
    QCOMPARE(xdotool.exitCode(), 0);
}

// The main of an X11 window test: runs `Test` on the session's X display, or
// skips where there is none (and fails where CI could have given one).
template <typename Test> int RunOnX11(int argc, char* argv[]) {
    constexpr int SkipReturnCode = 77;
    const QByteArray display = qgetenv("PRIMORA_X11_DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "No X server: tools/with_session.sh starts a desktop session and "
                             "names its X display in PRIMORA_X11_DISPLAY.\n");
        return qEnvironmentVariableIsSet("CI") ? EXIT_FAILURE : SkipReturnCode;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace x11
