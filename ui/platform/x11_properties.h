#pragma once

// The properties of a window that the X11 backend reads, by the names that
// ICCCM and EWMH give them, and how it reads them. The X11 window tests read
// the same properties the same way.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace primora::x11 {

inline constexpr char FrameExtents[] = "_NET_FRAME_EXTENTS"; // left, right, top, bottom
inline constexpr char NetState[] = "_NET_WM_STATE";
inline constexpr char MaximisedVertically[] = "_NET_WM_STATE_MAXIMIZED_VERT";
inline constexpr char MaximisedHorizontally[] = "_NET_WM_STATE_MAXIMIZED_HORZ";
inline constexpr char FullScreen[] = "_NET_WM_STATE_FULLSCREEN";
inline constexpr char Hidden[] = "_NET_WM_STATE_HIDDEN";
inline constexpr char WmState[] = "WM_STATE";
inline constexpr std::uint32_t IconicState = 3; // WM_STATE's first value when minimised

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPointer<Reply> Own(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// The 32-bit values of a property of the window, empty when it has none.
inline std::vector<std::uint32_t> Values(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property) {
    // Room for the work areas of many desktops, four values each.
    constexpr std::uint32_t MaxValues = 1024;
    const auto reply = Own(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, MaxValues),
        nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace primora::x11
