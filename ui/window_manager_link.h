#pragma once

// The program's window and its window manager on X11. It reads afresh from
// the display what the manager says of the window: the frame that it drew
// around it, and whether it holds the window maximised, full-screen or
// minimised; it tells when the manager changes either, which Qt passes on as
// no event of its own (a new frame changes no size of the window's); and it
// asks the manager for a new width alone. Away from X11, and before the
// manager has framed the window, it knows nothing and says so.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
struct xcb_connection_t;

namespace primora {

class WindowManagerLink final : public QAbstractNativeEventFilter {
  public:
    // Calls `changed` from the event loop after each change, once Qt has
    // taken in the same news.
    WindowManagerLink(QWidget& window, std::function<void()> changed);
    ~WindowManagerLink() override;

    // The client area on the screen and the frame's width on each side, in
    // device pixels.
    struct Frame {
        QRect client;
        QMargins extents;
    };
    std::optional<Frame> Framed() const;
    // True while the manager keeps the window's size its own: maximised in
    // either direction, full-screen or minimised.
    bool HoldsSize() const;
    // Asks for the client area's width, in device pixels, leaving its height
    // and place as the manager has them now (not as Qt last heard of them).
    void RequestClientWidth(int width);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    struct Atoms;

    QWidget& window_;
    std::function<void()> changed_;
    // Null away from X11.
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<Atoms> atoms_;
};

} // namespace primora
