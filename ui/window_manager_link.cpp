/*
 * Asks the X server about the window over Qt's own xcb connection, and sends it a new width. The
 * constructor looks up the atoms and installs the object as a native event filter; the queries
 * then fetch geometry and properties anew at each call. The filter only watches: a change to one
 * of three properties becomes a deferred call of the callback. Away from X11 both the connection
 * and the atoms stay null, so each method tests the connection first, and the filter, which does
 * not, is never installed.
 */
#include "window_manager_link.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace primora {
namespace {

constexpr std::uint32_t IconicState = 3; // in WM_STATE

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb replies come from malloc, so the caller must free them. A failed request gives null, for
// which unique_ptr runs no deleter.
template <typename Reply> ReplyPointer<Reply> Own(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// Qt's connection to the X11 display; null on any other platform.
xcb_connection_t* X11Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Qt's offscreen platform offers the interface too, with no connection.
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return x11->connection();
}

// The 32-bit values of a property of the window, empty when it has none.
std::vector<std::uint32_t> Values(xcb_connection_t* connection, xcb_window_t window,
                                  xcb_atom_t property) {
    // Sends and waits at once, so each call costs a round trip. The length 32 counts 32-bit units:
    // a list longer than 32 values is cut there.
    const auto reply = Own(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 32),
        nullptr));
    // A property that the window lacks comes back with format 0, so it ends here as a failed
    // request does.
    if (!reply || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: four extents arrive as 16 and give 4 values. They are copied because
    // the data lies inside the reply, which is freed on return.
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace

struct WindowManagerLink::Atoms {
    xcb_atom_t frameExtents;
    xcb_atom_t netState;
    xcb_atom_t wmState;
    std::vector<xcb_atom_t> sizeHoldingStates;
};

WindowManagerLink::WindowManagerLink(QWidget& window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed)), connection_(X11Connection()) {
    if (!connection_)
        return;
    const char* names[] = {"_NET_FRAME_EXTENTS",
                           "_NET_WM_STATE",
                           "WM_STATE",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_HIDDEN"};
    // All the requests go out before the first reply is awaited, so the names share about one
    // round trip.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    for (const auto cookie : cookies) {
        const auto reply = Own(xcb_intern_atom_reply(connection_, cookie, nullptr));
        // A failed lookup still fills its slot, because the atoms are told apart below by their
        // position in `names`.
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    atoms_.reset(new Atoms{atoms[0], atoms[1], atoms[2], {atoms.begin() + 3, atoms.end()}});
    // Comes last, since the filter reads atoms_ without a test.
    qApp->installNativeEventFilter(this);
}

WindowManagerLink::~WindowManagerLink() {
    if (connection_)
        qApp->removeNativeEventFilter(this);
}

std::optional<WindowManagerLink::Frame> WindowManagerLink::Framed() const {
    // internalWinId() is 0 while there is no native window and, unlike winId(), does not create
    // one.
    const auto id = static_cast<xcb_window_t>(window_.internalWinId());
    if (!connection_ || !id)
        return std::nullopt;
    const auto geometryCookie = xcb_get_geometry(connection_, id);
    // The geometry's own x and y are relative to the parent, which may be the manager's frame, so
    // the client's corner is translated to the root window instead.
    const auto rootCookie = xcb_translate_coordinates(
        connection_, id, xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root, 0, 0);
    const std::vector<std::uint32_t> extents = Values(connection_, id, atoms_->frameExtents);
    const auto geometry = Own(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    const auto origin = Own(xcb_translate_coordinates_reply(connection_, rootCookie, nullptr));
    // QMargins takes left, top, right, bottom, so the middle two values change places below: 1, 2,
    // 30, 4 becomes QMargins(1, 30, 2, 4).
    if (extents.size() != 4 || !geometry || !origin)
        return std::nullopt;
    // _NET_FRAME_EXTENTS runs left, right, top, bottom.
    return Frame{QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height),
                 QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]))};
}

bool WindowManagerLink::HoldsSize() const {
    const auto id = static_cast<xcb_window_t>(window_.internalWinId());
    if (!connection_ || !id)
        return false;
    const std::vector<std::uint32_t> wmState = Values(connection_, id, atoms_->wmState);
    if (!wmState.empty() && wmState[0] == IconicState)
        return true;
    // The property is a list of atoms, and one holding state among them is enough; other states do
    // not count.
    const std::vector<std::uint32_t> states = Values(connection_, id, atoms_->netState);
    return std::any_of(states.begin(), states.end(), [&](std::uint32_t state) {
        const auto& holding = atoms_->sizeHoldingStates;
        return std::find(holding.begin(), holding.end(), state) != holding.end();
    });
}

void WindowManagerLink::RequestClientWidth(int width) {
    const auto id = static_cast<xcb_window_t>(window_.internalWinId());
    if (!connection_ || !id)
        return;
    const std::uint32_t value = static_cast<std::uint32_t>(width);
    xcb_configure_window(connection_, id, XCB_CONFIG_WINDOW_WIDTH, &value);
    // xcb only queues the request, which could otherwise wait in the buffer until something else
    // sends it.
    xcb_flush(connection_);
}

bool WindowManagerLink::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; without the mask such an event would not
    // match.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->window != window_.internalWinId())
        return false;
    // Each change queues its own call, so one action that alters both state and frame calls back
    // twice. With the window as context, a call still pending when the window is destroyed is
    // dropped.
    if (property->atom == atoms_->frameExtents || property->atom == atoms_->netState ||
        property->atom == atoms_->wmState)
        QTimer::singleShot(0, &window_, changed_);
    return false;
}

} // namespace primora
