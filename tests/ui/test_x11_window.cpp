// The window on a real X server under a real window manager: the frame that
// the manager draws, its maximising, minimising and resizing, the keys that
// X11 really sends, the bell, and the pointer during a search. Each case opens
// a window of its own, as a fresh start of the program would, and judges it
// once the manager and the window have stopped moving it.
// tools/with_session.sh starts the session (a manager on Xvfb, or a Wayland
// desktop with XWayland) and names its X display in PRIMORA_X11_DISPLAY.

#include "expected_list_height.h"
#include "form1.h"
#include "prime_list_view.h"
#include "recording_services.h"
#include "sized_search.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
// The XKB header names a member "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using primora::Form1;

namespace {

constexpr int SkipReturnCode = 77;
// The races with the manager are lost now and then, not every time.
constexpr int FreshStarts = 5;
// How long the window must keep still before its place counts as settled.
constexpr int SettleMs = 300;
// How long the window must hold the keyboard before keys are typed at it.
constexpr int KeyboardSettleMs = 100;
// How long a manager may take to do what it is asked, on a busy machine.
constexpr int PatienceMs = 20000;

// The program's own beep and busy pointer; message boxes are recorded instead
// of blocking the test, unless the test wants them shown.
constexpr RecordingServices::Passed ProgramServices{.beeps = true, .busy = true};

xcb_connection_t* QtConnection() {
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t Root() {
    return xcb_setup_roots_iterator(xcb_get_setup(QtConnection())).data->root;
}

xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        QtConnection(),
        xcb_intern_atom(QtConnection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The 32-bit values of a window's property, empty when it has none.
std::vector<std::uint32_t> Values(xcb_window_t window, const char* property) {
    auto* reply = xcb_get_property_reply(QtConnection(),
                                         xcb_get_property(QtConnection(), 0, window, Atom(property),
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                         nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

xcb_window_t Id(const QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

// A message of 32-bit values about `window`.
xcb_client_message_event_t ClientMessage(xcb_window_t window, xcb_atom_t type,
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
void AskManager(xcb_window_t window, const char* type, const std::vector<std::uint32_t>& data) {
    const xcb_client_message_event_t message = ClientMessage(window, Atom(type), data);
    xcb_send_event(QtConnection(), 0, Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(QtConnection());
}

void AskManager(const QWidget& window, const char* type, const std::vector<std::uint32_t>& data) {
    AskManager(Id(window), type, data);
}

constexpr std::uint32_t StateRemove = 0;
constexpr std::uint32_t StateAdd = 1;
constexpr std::uint32_t FromPager = 2;
constexpr std::uint32_t IconicState = 3;

void Maximise(const QWidget& window, std::uint32_t action) {
    AskManager(window, "_NET_WM_STATE",
               {action, Atom("_NET_WM_STATE_MAXIMIZED_VERT"), Atom("_NET_WM_STATE_MAXIMIZED_HORZ"),
                FromPager});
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
void Report(const char* when, const Placement& place) {
    qInfo("%s: outer %dx%d at %d,%d, client %dx%d, list %d px%s", when, place.outer.width(),
          place.outer.height(), place.outer.x(), place.outer.y(), place.client.width(),
          place.client.height(), place.listHeight, place.maximised ? ", maximised" : "");
}

Placement PlacementOf(const QWidget& window) {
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

    const std::vector<std::uint32_t> extents = Values(id, "_NET_FRAME_EXTENTS");
    place.framed = extents.size() == 4;
    place.outer = place.framed ? place.client.adjusted(-int(extents[0]), -int(extents[2]),
                                                       int(extents[1]), int(extents[3]))
                               : place.client;
    const std::vector<std::uint32_t> state = Values(id, "_NET_WM_STATE");
    const auto has = [&](const char* name) {
        return std::find(state.begin(), state.end(), Atom(name)) != state.end();
    };
    place.maximised = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    const std::vector<std::uint32_t> wmState = Values(id, "WM_STATE");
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
Placement Settled(const QWidget& window, Expected expected = Expected::Normal);

// The work area of the current desktop, where a maximised window goes.
QRect WorkArea() {
    const std::vector<std::uint32_t> area = Values(Root(), "_NET_WORKAREA");
    const std::vector<std::uint32_t> desktop = Values(Root(), "_NET_CURRENT_DESKTOP");
    const std::size_t first = 4 * (desktop.empty() ? 0 : desktop[0]);
    if (area.size() < first + 4)
        return QGuiApplication::primaryScreen()->geometry();
    return QRect(int(area[first]), int(area[first + 1]), int(area[first + 2]),
                 int(area[first + 3]));
}

qreal Scale(const QWidget& window) {
    return window.devicePixelRatio();
}

int HeldOuterWidth(const QWidget& window) {
    return ExpectedOuterWidth(Scale(window));
}

int ExpectedListHeight(const QWidget& window, const Placement& place) {
    return ExpectedListPixels(place.outer.height() / Scale(window));
}

// The window as the rule leaves it in the normal state.
void VerifyHeldBy(const QWidget& window, const Placement& place) {
    QVERIFY2(place.framed, "the manager gave the window no frame extents");
    QVERIFY(!place.maximised && !place.minimised);
    QCOMPARE(place.outer.width(), HeldOuterWidth(window));
    QCOMPARE(place.listHeight, ExpectedListHeight(window, place));
}

// The client area as the layout gives it, under the menu bar: 1500 twips high
// at (5310, 3120), in the program's own pixels.
constexpr int ClientAreaHeight = 100;
const QPoint ClientAreaPlace(354, 208);

// The window as it opened, before the user has resized it.
void VerifyOpened(const Form1& window, const Placement& place) {
    VerifyHeldBy(window, place);
    QCOMPARE(window.centralWidget()->height(), ClientAreaHeight);
    QCOMPARE(window.centralWidget()->mapToGlobal(QPoint(0, 0)), ClientAreaPlace);
}

Placement Settled(const QWidget& window, Expected expected) {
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

// One row for each window opened anew, as the program opens it at its start.
void AddFreshStarts() {
    QTest::addColumn<int>("start");
    for (int start = 1; start <= FreshStarts; ++start)
        QTest::addRow("start %d", start) << start;
}

// Shows a new window and waits for the manager to frame it.
void Open(Form1& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, PatienceMs));
    QCOMPARE(window.centralWidget()->height(), ClientAreaHeight);
    QTRY_VERIFY_WITH_TIMEOUT(PlacementOf(window).framed, PatienceMs);
}

// Whether the server sends the keyboard's keys to the window now.
bool HasKeyboard(xcb_window_t window) {
    auto* focus =
        xcb_get_input_focus_reply(QtConnection(), xcb_get_input_focus(QtConnection()), nullptr);
    const bool has = focus && focus->focus == window;
    std::free(focus);
    return has;
}

// Opens a window and waits until the keyboard is its own, and stays so: a
// manager may still hand the keyboard on as it handles a window closed a
// moment before.
void AwaitKeyboard(xcb_window_t window) {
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

void OpenActive(Form1& window) {
    Open(window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, PatienceMs));
    AwaitKeyboard(Id(window));
}

// Asks for a new client size the way another client would: the window manager
// intercepts the request and resizes the window itself.
void RequestClientSize(const QWidget& window, QSize size) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width() * Scale(window)),
                                    static_cast<std::uint32_t>(size.height() * Scale(window))};
    xcb_configure_window(QtConnection(), Id(window),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(QtConnection());
}

// Types through the X server, as a keyboard would.
void TypeKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{"key", "--delay", "60"} + keys);
    QVERIFY(xdotool.waitForFinished(PatienceMs));
    QCOMPARE(xdotool.exitCode(), 0);
}

// A second client of the display: counts the bells that the server rings,
// follows the cursor that it shows and pings windows as a window manager
// does, from a thread of its own so that it sees the cursor and the answers
// while the window's thread is busy. It also tells when the program has
// caught up with the server: it sends a marker through the server, which
// delivers it after every event queued before it.
class DisplayWatcher final : public QAbstractNativeEventFilter {
  public:
    explicit DisplayWatcher(const QByteArray& display)
        : connection_(xcb_connect(display.constData(), nullptr)) {
        auto* xkb = xcb_xkb_use_extension_reply(
            connection_,
            xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr);
        auto* xfixes = xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, 4, 0), nullptr);
        usable_ = xkb && xkb->supported && xfixes;
        std::free(xkb);
        std::free(xfixes);
        if (!usable_)
            return;
        xkbBase_ = xcb_get_extension_data(connection_, &xcb_xkb_id)->first_event;
        xfixesBase_ = xcb_get_extension_data(connection_, &xcb_xfixes_id)->first_event;
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_BELL_NOTIFY,
                              0, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_xfixes_select_cursor_input(connection_, root,
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        // A client answers a ping at the root, to those that listen there.
        const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &rootEvents);
        protocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        marker_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, 0, marker_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        markerType_ = Atom("PRIMORA_TEST_MARKER");
        Sync();
        reader_ = std::thread([this] { Read(); });
        qApp->installNativeEventFilter(this);
    }
    ~DisplayWatcher() override {
        qApp->removeNativeEventFilter(this);
        // Cutting the connection ends the reader's wait for an event.
        shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        xcb_disconnect(connection_);
    }

    bool Usable() const { return usable_; }

    // Bells rung since the last call, once the program has handled the keys
    // that the server gave it.
    int TakeBells(const QWidget& window) {
        CatchUp(window);
        return bells_.exchange(0);
    }

    // Returns once the program has handled every event that the server had
    // sent it, and this watcher has seen what the server did for what the
    // program asked meanwhile (a bell, a new cursor).
    void CatchUp(const QWidget& window) {
        const std::uint32_t serial = ++markers_;
        SendMarker(Id(window), serial);
        QTRY_COMPARE_WITH_TIMEOUT(programMarker_, serial, PatienceMs);
        // Qt reads the events before the marker first, and delivers them after.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // A round trip: the server has done what the program asked.
        std::free(xcb_get_input_focus_reply(QtConnection(), xcb_get_input_focus(QtConnection()),
                                            nullptr));
        SendMarker(marker_, serial);
        std::unique_lock lock(mutex_);
        QVERIFY(changed_.wait_for(lock, std::chrono::milliseconds(PatienceMs),
                                  [&] { return watcherMarker_ == serial; }));
    }

    // Sees the marker arrive at the program.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_client_message_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || event->type != markerType_)
            return false;
        programMarker_ = event->data.data32[0];
        return true;
    }

    // The serial of the cursor shown now.
    std::uint32_t CursorShown() {
        auto* image = xcb_xfixes_get_cursor_image_reply(
            connection_, xcb_xfixes_get_cursor_image(connection_), nullptr);
        const std::uint32_t serial = image ? image->cursor_serial : 0;
        std::free(image);
        return serial;
    }

    // How many cursors the server has shown for the program since the
    // watcher connected.
    std::size_t CursorsShown(const QWidget& window) {
        CatchUp(window);
        std::lock_guard lock(mutex_);
        return cursors_.size();
    }

    // Pings `window` as a window manager does, and waits up to `patience` for
    // the answer; gives the round trip, or nothing when none came. Any thread.
    std::optional<std::chrono::duration<double, std::milli>>
    Ping(xcb_window_t window, std::chrono::milliseconds patience) {
        // Far from the server times that window managers send.
        const std::uint32_t serial = PingSerialBase + ++pings_;
        const xcb_client_message_event_t message =
            ClientMessage(window, protocols_, {ping_, serial, window});
        const auto sent = std::chrono::steady_clock::now();
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] {
                return std::find(pongs_.begin(), pongs_.end(), serial) != pongs_.end();
            }))
            return std::nullopt;
        return std::chrono::steady_clock::now() - sent;
    }

    // Waits up to PatienceMs for the server to show, as its `from`th cursor
    // or later, one that `wanted` accepts; says whether it did, and moves
    // `from` past it. The calling thread does nothing else meanwhile.
    bool AwaitCursor(std::size_t& from, const std::function<bool(std::uint32_t)>& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(PatienceMs), [&] {
            const auto found =
                std::find_if(cursors_.begin() + std::ptrdiff_t(from), cursors_.end(), wanted);
            if (found == cursors_.end())
                return false;
            from = std::size_t(found - cursors_.begin()) + 1;
            return true;
        });
    }

  private:
    void Read() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == xkbBase_ &&
                reinterpret_cast<xcb_xkb_bell_notify_event_t*>(event)->xkbType ==
                    XCB_XKB_BELL_NOTIFY) {
                ++bells_;
            } else if (type == xfixesBase_ + XCB_XFIXES_CURSOR_NOTIFY) {
                const auto* cursor = reinterpret_cast<xcb_xfixes_cursor_notify_event_t*>(event);
                std::lock_guard lock(mutex_);
                cursors_.push_back(cursor->cursor_serial);
                changed_.notify_all();
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                std::lock_guard lock(mutex_);
                if (message->type == markerType_)
                    watcherMarker_ = message->data.data32[0];
                else if (message->type == protocols_ && message->data.data32[0] == ping_)
                    pongs_.push_back(message->data.data32[1]);
                changed_.notify_all();
            }
            std::free(event);
        }
    }

    // To the client that made the window.
    void SendMarker(xcb_window_t window, std::uint32_t serial) {
        const xcb_client_message_event_t message = ClientMessage(window, markerType_, {serial});
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // A round trip: every request sent before it has been handled.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    bool usable_ = false;
    std::uint8_t xkbBase_ = 0;
    std::uint8_t xfixesBase_ = 0;
    std::atomic<int> bells_ = 0;
    xcb_window_t marker_ = 0;
    xcb_atom_t markerType_ = 0;
    std::uint32_t markers_ = 0;
    std::uint32_t programMarker_ = 0;
    std::mutex mutex_;
    std::uint32_t watcherMarker_ = 0; // guarded by mutex_
    std::condition_variable changed_;
    std::vector<std::uint32_t> cursors_; // shown since the watcher connected
    static constexpr std::uint32_t PingSerialBase = 0xf0000000;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t ping_ = 0;
    std::atomic<std::uint32_t> pings_ = 0;
    std::vector<std::uint32_t> pongs_; // guarded by mutex_
    std::thread reader_;
};

// A search of minutes even on the fastest machine, for a test that ends the
// program itself.
constexpr auto WholeRange = static_cast<primora::Limit>(primora::HighestLimit);
// Pings during a search, and how long the answer to each may take.
constexpr std::size_t SearchPings = 25;
constexpr auto PingPatience = std::chrono::milliseconds(1000);
// How long a test leaves a box up before it dismisses it.
constexpr int BoxHoldMs = 1000;
// How long the server and a busy program may take to pass on what was typed.
constexpr int InputSettleMs = 1000;
// How long a test looks at a process to tell whether it computes.
constexpr int ComputingMs = 1000;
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

// CPU time that the process has used, as the kernel counts it.
std::chrono::milliseconds CpuTime(qint64 pid) {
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
bool Computing(qint64 pid) {
    // A tenth of a core: an idle program uses next to none, while a search on
    // a machine with few cores and many tests may get little more.
    const auto before = CpuTime(pid);
    QTest::qWait(ComputingMs);
    return CpuTime(pid) - before >= std::chrono::milliseconds(100);
}

// The first visible window of the process whose title `title` matches, 0
// while there is none.
xcb_window_t WindowOf(qint64 pid, const QString& title) {
    QProcess xdotool;
    // Without --all, xdotool takes a window that meets any one of the two.
    xdotool.start(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                              QString::number(pid), "--name", title});
    if (!xdotool.waitForFinished(PatienceMs))
        return 0;
    return xdotool.readAllStandardOutput().split('\n').first().toUInt();
}

// Gives the window the keyboard, as a click on it would.
void Activate(xcb_window_t window) {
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
        QTRY_VERIFY_WITH_TIMEOUT(Values(window_, "_NET_FRAME_EXTENTS").size() == 4, PatienceMs);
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

} // namespace

class TestX11Window : public QObject {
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
    void filtersRealKeysAndBeeps_data();
    void filtersRealKeysAndBeeps();
    void reachesMenuFromKeyboard_data();
    void reachesMenuFromKeyboard();
    // Before endsFromKeyboard: once End has stopped the event loop, no modal
    // box of this process waits any more (Qt's loops end at once).
    void holdsInputDuringSearch();
    void endsFromKeyboard();
    void keepsKeyboardEntryInSight();
    void showsBusyCursorDuringSearch();
    void answersPingsDuringSearch();
    void closesOnceStartReturns();

  private:
    std::unique_ptr<DisplayWatcher> watcher_;
    QTemporaryDir workDir_;
};

void TestX11Window::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    watcher_ = std::make_unique<DisplayWatcher>(qgetenv("DISPLAY"));
    QVERIFY2(watcher_->Usable(), "the X server lacks the XKB or XFIXES extension");
    // Save writes recoad.txt here, not in the build tree.
    QVERIFY(QDir::setCurrent(workDir_.path()));
}

void TestX11Window::opensHeldByTheRule_data() {
    AddFreshStarts();
}

void TestX11Window::opensHeldByTheRule() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    Open(window);
    const Placement place = Settled(window);
    Report("opened", place);
    VerifyOpened(window, place);
    QCOMPARE(window.windowHandle()->title(), QStringLiteral("Prime number"));
}

void TestX11Window::maximisesAndRestores_data() {
    AddFreshStarts();
}

void TestX11Window::maximisesAndRestores() {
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

void TestX11Window::minimisesAndRestores() {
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

void TestX11Window::holdsWidthAgainstManager_data() {
    QTest::addColumn<QSize>("requested"); // client size, in the program's pixels

    QTest::newRow("wider and taller") << QSize(420, 320);
    QTest::newRow("narrower and shorter") << QSize(60, 70);
    QTest::newRow("height alone") << QSize(130, 260);
    QTest::newRow("width alone") << QSize(300, 118);
}

void TestX11Window::holdsWidthAgainstManager() {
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

    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    auto* textBox = window.findChild<QLineEdit*>("Text1");
    textBox->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("99"));
    watcher_->TakeBells(window);

    TypeKeys(keys);
    QTRY_COMPARE(textBox->text(), text1);
    QCOMPARE(watcher_->TakeBells(window), bells);
    QVERIFY(services.Prompts().isEmpty());
}

void TestX11Window::reachesMenuFromKeyboard_data() {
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

void TestX11Window::reachesMenuFromKeyboard() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, prompts);

    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    auto* text1 = window.findChild<QLineEdit*>("Text1");
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    QFile::remove(QStringLiteral("recoad.txt"));
    watcher_->TakeBells(window);

    TypeKeys(keys.mid(0, 1));
    QTRY_VERIFY(window.menuBar()->hasFocus());
    QCOMPARE(window.menuBar()->activeAction(), window.findChild<QAction*>("Save"));
    TypeKeys(keys.mid(1));
    // The keyboard goes back to where it was, and the key filter holds there.
    QTRY_COMPARE(QApplication::focusWidget(), text1);
    QCOMPARE(services.Prompts(), prompts);
    QCOMPARE(QFile::exists(QStringLiteral("recoad.txt")), !prompts.isEmpty());
    QCOMPARE(watcher_->TakeBells(window), 0);
    TypeKeys({"5", "a"});
    QTRY_COMPARE(text1->text(), QStringLiteral("25"));
    QCOMPARE(watcher_->TakeBells(window), 1);
}

void TestX11Window::endsFromKeyboard() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    watcher_->TakeBells(window);

    // End stops the event loop that runs while the keys arrive.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{"key", "--delay", "60", "F10", "Right", "Return"});
    QEventLoop loop;
    QTimer::singleShot(PatienceMs, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QVERIFY(xdotool.waitForFinished(PatienceMs));
    QVERIFY(services.Prompts().isEmpty());
    QCOMPARE(watcher_->TakeBells(window), 0);
}

void TestX11Window::keepsKeyboardEntryInSight() {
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

void TestX11Window::showsBusyCursorDuringSearch() {
    RecordingServices services(ProgramServices);
    Form1 window(&services);
    OpenActive(window);
    auto* list1 = window.findChild<QWidget*>("List1");
    QCursor::setPos(list1->mapToGlobal(list1->rect().center()));
    QTRY_VERIFY(list1->rect().contains(list1->mapFromGlobal(QCursor::pos())));
    QTest::qWait(200);
    const std::uint32_t arrow = watcher_->CursorShown();
    std::size_t from = watcher_->CursorsShown(window);

    // The window's thread waits where the search would keep it busy: the
    // display must show the change without the event loop's help.
    std::vector<bool> shown;
    services.onBusy = [&](bool busy) {
        shown.push_back(watcher_->AwaitCursor(
            from, [&](std::uint32_t cursor) { return busy ? cursor != arrow : cursor == arrow; }));
    };
    window.findChild<QLineEdit*>("Text1")->setText(QStringLiteral("1000"));
    window.findChild<QPushButton*>("Command1")->click();
    QCOMPARE(shown, (std::vector<bool>{true, true}));
    QCOMPARE(services.Prompts().size(), 1);
    QCOMPARE(watcher_->CursorShown(), arrow);
}

void TestX11Window::answersPingsDuringSearch() {
    Program program(workDir_.path());
    program.Open();
    if (QTest::currentTestFailed())
        return;
    // Idle first, so that a failure below cannot come from pongs that this
    // display never shows.
    QVERIFY2(watcher_->Ping(program.Window(), PingPatience), "no answer to a ping while idle");

    // The search need not end: the program is killed after the last ping.
    program.StartSearch(WholeRange);
    std::vector<double> trips;
    for (std::size_t ping = 0; ping < SearchPings; ++ping) {
        const auto trip = watcher_->Ping(program.Window(), PingPatience);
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

void TestX11Window::holdsInputDuringSearch() {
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

void TestX11Window::closesOnceStartReturns() {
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
    Program program(workDir_.path());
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
    const QByteArray display = qgetenv("PRIMORA_X11_DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "No X server: tools/with_session.sh starts a desktop session and "
                             "names its X display in PRIMORA_X11_DISPLAY.\n");
        return qEnvironmentVariableIsSet("CI") ? EXIT_FAILURE : SkipReturnCode;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11Window test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_x11_window.moc"
