// Pings a process's window as a window manager does, on a fixed clock, and
// prints each answer's round trip: how long a user would wait on the window
// at any moment while something else, such as a screen reader's walk over the
// list, keeps the program busy. Pings go out on time whether or not the last
// one was answered, so a stall of a second shows as every ping sent during it.
// It does not judge the figures.
//
// Usage: window_pinger <pid> [interval ms, 100 unless told]
// Prints "window 0x..." once the process's window is managed, then one round
// trip in milliseconds per line; on SIGTERM or SIGINT, "unanswered T" for
// each ping still out, T the milliseconds it has waited, and exits 0. Exits 1 without a
// display, 2 when no window of the process appears within WindowPatience.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WindowPatience = std::chrono::seconds(60);
constexpr auto WindowPoll = std::chrono::milliseconds(100);
constexpr int DefaultIntervalMs = 100;

class Display {
  public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Usable() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    xcb_atom_t Atom(const char* name) const {
        const auto reply = Own(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The first window the manager manages for the process, 0 while none:
    // those are the windows a manager pings.
    xcb_window_t WindowOf(std::uint32_t pid) const {
        const xcb_atom_t pidProperty = Atom("_NET_WM_PID");
        for (const std::uint32_t window : Values(Root(), Atom("_NET_CLIENT_LIST"))) {
            if (Values(window, pidProperty) == std::vector<std::uint32_t>{pid})
                return window;
        }
        return 0;
    }

  private:
    // xcb leaves its replies to the caller to free.
    template <typename Reply>
    static std::unique_ptr<Reply, decltype(&std::free)> Own(Reply* reply) {
        return {reply, &std::free};
    }

    // A property's 32-bit values, none when the window has no such property.
    std::vector<std::uint32_t> Values(xcb_window_t window, xcb_atom_t property) const {
        const auto reply =
            Own(xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 0, window, property,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, MaxValues),
                                       nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    // Far more windows than a test session's manager holds.
    static constexpr std::uint32_t MaxValues = 4096;
    xcb_connection_t* connection_;
};

// A signal file for SIGTERM and SIGINT, which the wait below watches beside
// the display.
int BlockedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s <pid> [interval ms]\n", argv[0]);
        return EXIT_FAILURE;
    }
    const auto pid = static_cast<std::uint32_t>(std::stoul(argv[1]));
    const auto interval =
        std::chrono::milliseconds(argc > 2 ? std::stoi(argv[2]) : DefaultIntervalMs);
    const int stop = BlockedSignals();

    const Display display;
    if (!display.Usable()) {
        std::fprintf(stderr, "window_pinger: no X display\n");
        return EXIT_FAILURE;
    }
    xcb_window_t window = 0;
    for (const auto deadline = Clock::now() + WindowPatience;
         !(window = display.WindowOf(pid)) && Clock::now() < deadline;)
        std::this_thread::sleep_for(WindowPoll);
    if (!window) {
        std::fprintf(stderr, "window_pinger: no managed window of process %u\n", pid);
        return 2;
    }
    std::printf("window 0x%x\n", window);
    std::fflush(stdout);

    xcb_connection_t* connection = display.Connection();
    const xcb_window_t root = display.Root();
    // A client answers at the root, to those that listen there for its
    // structure, as the manager does.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootEvents);
    const xcb_atom_t protocols = display.Atom("WM_PROTOCOLS");
    const xcb_atom_t ping = display.Atom("_NET_WM_PING");

    // Sent and not yet answered, by the serial in the ping's time field.
    std::map<std::uint32_t, Clock::time_point> out;
    std::uint32_t serial = 0;
    auto next = Clock::now();
    pollfd waits[] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {stop, POLLIN, 0}};
    while (!xcb_connection_has_error(connection)) {
        if (Clock::now() >= next) {
            xcb_client_message_event_t message = {};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = ++serial;
            message.data.data32[2] = window;
            out.emplace(serial, Clock::now());
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
            next += interval;
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        poll(waits, 2, static_cast<int>(std::max<long long>(0, wait)));
        if (waits[1].revents)
            break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == protocols &&
                message->data.data32[0] == ping && message->data.data32[2] == window) {
                if (const auto sent = out.find(message->data.data32[1]); sent != out.end()) {
                    const std::chrono::duration<double, std::milli> trip =
                        Clock::now() - sent->second;
                    std::printf("%.3f\n", trip.count());
                    std::fflush(stdout);
                    out.erase(sent);
                }
            }
            std::free(event);
        }
    }
    // How long each ping still out has waited: a bound from below on its
    // round trip.
    for (const auto& sent : out)
        std::printf("unanswered %.3f\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - sent.second).count());
    return xcb_connection_has_error(connection) ? EXIT_FAILURE : EXIT_SUCCESS;
}
