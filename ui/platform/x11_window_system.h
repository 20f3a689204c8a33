#pragma once

// The window and its window manager on X11. Framed() and
// MaximisedMinimisedOrFullScreen() read afresh from the display what the
// manager says of the window (x11_properties.h names the properties);
// nativeEventFilter() calls `changed` when the manager maps the window or
// changes its frame or state, which Qt passes on as no event of its own (a new
// frame changes no size of the window's); RequestClientSize() sends the
// manager a new client size. When to ask is resize_rule.h's business.
//
// KeepPlace() puts the window back where it was made, once, when the manager
// first maps it. The server hands a new client the ids of one that has just
// gone, so the window can share its id with a window of a program that ended
// a moment before; a busy manager that tears down that window's frame only
// then puts "its" client back on the root window at the frame's corner, and
// manages the new window from there, a title bar higher.

#include "window_system.h"

#include <QAbstractNativeEventFilter>
#include <QPoint>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace primora {

class X11WindowSystem final : public WidgetWindowSystem, public QAbstractNativeEventFilter {
  public:
    // `connection` is Qt's own connection to the display.
    X11WindowSystem(QWidget& window, xcb_connection_t* connection, std::function<void()> changed);
    ~X11WindowSystem() override;

    Frame Framed() const override;
    bool MaximisedMinimisedOrFullScreen() const override;
    void RequestClientSize(int width, std::optional<int> height) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void KeepPlace();

    xcb_connection_t* connection_;
    std::function<void()> changed_;
    std::uint32_t frameExtents_ = 0;
    std::uint32_t netState_ = 0;
    std::uint32_t wmState_ = 0;
    std::vector<std::uint32_t> sizeHoldingStates_;
    // Where the client window was made, in device pixels; empty once the
    // manager has shown it.
    std::optional<QPoint> place_;
};

// Whether the X server that DISPLAY names accepts a connection.
bool XServerAnswers();

} // namespace primora
