#pragma once

// What the window manager says of the program's window on X11, read afresh
// from the display each time: the frame that it drew around the window, and
// whether it holds the window maximised, full-screen or minimised. It also
// tells when the manager changes either, which Qt passes on as no event of
// its own: a new frame changes no size of the window's. Away from X11, and
// before the manager has framed the window, it knows nothing and says so.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
struct xcb_connection_t;

namespace primora {

class WindowManagerWatch final : public QAbstractNativeEventFilter {
  public:
    // Calls `changed` from the event loop after each change, once Qt has
    // taken in the same news.
    WindowManagerWatch(QWidget& window, std::function<void()> changed);
    ~WindowManagerWatch() override;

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
