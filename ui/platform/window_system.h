#pragma once

// The one seam between the window and the windowing system: what the resize
// rule must know of the window that Qt does not say on every platform (the
// frame that a manager drew, whether it holds the window maximised), and the
// one request that the rule makes. One implementation for each windowing
// system, chosen once when the window is made: X11 (x11_window_system.h), and
// the window as Qt itself sees it, which is all that Wayland and the offscreen
// platform tell (qt_window_system.h). No other file of the program asks the
// display anything.

#include <QMargins>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace primora {

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The client area (the window that Qt draws, menu bar included) on the
    // screen, and the frame's width on each side of it, in device pixels.
    // Before a manager has framed the window the extents are zero.
    struct Frame {
        QRect client;
        QMargins extents;
    };
    virtual Frame Framed() const = 0;
    // Maximised in either direction counts: in each of these states the window
    // system keeps the window's size its own.
    virtual bool MaximisedMinimisedOrFullScreen() const = 0;
    // The part of the screen that a maximised window fills, in device pixels.
    virtual QSize WorkArea() const = 0;
    // Device pixels to one of the program's own pixels.
    virtual qreal Scale() const = 0;
    // Asks for this width of the client area, in device pixels, and for this
    // height with it where one is given, leaving its place to the window
    // system. The caller passes a height that Framed() has just given, not
    // one that Qt last heard of, which may be older than what a manager has
    // just done.
    virtual void RequestClientSize(int width, std::optional<int> height) = 0;
};

// What the real window systems share: the window, and its screen and scale
// as Qt knows them, which every window system reports alike.
class WidgetWindowSystem : public WindowSystem {
  public:
    QSize WorkArea() const final;
    qreal Scale() const final;

  protected:
    explicit WidgetWindowSystem(QWidget& window) : window_(window) {}

    QWidget& window_;
};

// Before the application starts: picks the windowing system that the program
// runs on where the user's QT_QPA_PLATFORM names none. That is X11 wherever an
// X server answers, XWayland included, since only there can the window take
// its fixed place on the screen and hold a width that counts the frame around
// it; Wayland where none does. False when neither answers: there is nothing
// to show the window on.
bool ChooseWindowSystem();

inline constexpr char NoDisplayMessage[] =
    "primora: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY names one "
    "that answers)";

// The window system of this application's platform for `window`. It calls
// `changed` from the event loop whenever what it says of the window changes
// without a resize of the window's own (a frame drawn late, a new state).
std::unique_ptr<WindowSystem> ConnectWindowSystem(QWidget& window, std::function<void()> changed);

} // namespace primora
