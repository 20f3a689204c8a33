#pragma once

// The window as Qt itself sees it: its own size, the frame that Qt draws
// around it where it draws one, and the state that Qt holds. That is all that
// Wayland tells a client (the compositor says nothing of where the window is
// or of the frame it draws), and all there is on the offscreen platform of the
// tests. A size is asked for through Qt.

#include "window_system.h"

namespace primora {

class QtWindowSystem final : public WindowSystem {
  public:
    explicit QtWindowSystem(QWidget& window) : window_(window) {}

    Frame Framed() const override;
    bool HoldsSize() const override;
    QSize WorkArea() const override { return WorkAreaOf(window_); }
    qreal Scale() const override { return ScaleOf(window_); }
    void RequestClientSize(int width, std::optional<int> height) override;

  private:
    QWidget& window_;
};

} // namespace primora
