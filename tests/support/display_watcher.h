#pragma once

// A second client of the display, for the X11 window tests: the bells that
// the server rings, the cursor that it shows, and pings as a window manager
// sends them, seen from a thread of its own while the window's thread is busy.

#include "x11_client.h"

#include <QAbstractNativeEventFilter>
#include <QDir>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <xcb/xfixes.h>
// The XKB header names a member "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace x11 {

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

// What the tests that watch the display start from: the watcher, and a
// working folder of their own, where Save writes recoad.txt rather than in
// the build tree. Start() belongs in initTestCase.
class WatchedDisplay {
  public:
    void Start() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        watcher_ = std::make_unique<DisplayWatcher>(qgetenv("DISPLAY"));
        QVERIFY2(watcher_->Usable(), "the X server lacks the XKB or XFIXES extension");
        QVERIFY(QDir::setCurrent(workDir_.path()));
    }

    DisplayWatcher& Watcher() { return *watcher_; }
    QString WorkDir() const { return workDir_.path(); }

  private:
    std::unique_ptr<DisplayWatcher> watcher_;
    QTemporaryDir workDir_;
};

} // namespace x11
