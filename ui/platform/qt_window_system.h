#pragma once

// The window as Qt itself sees it: its own size, the frame that Qt draws
// around it where it draws one, and the state that Qt holds. That is all that
// Wayland tells a client (the compositor says nothing of where the window is
// or of the frame it draws), and all there is on the offscreen platform of the
// tests. A size is asked for through Qt.

#include "window_system.h"

namespace primora {

class QtWindowSystem final : public WidgetWindowSystem {
  public:
    explicit QtWindowSystem(QWidget& window) : WidgetWindowSystem(window) {}

    Frame Framed() const override;
    bool MaximisedMinimisedOrFullScreen() const override;
    void RequestClientSize(int width, std::optional<int> height) override;
};

} // namespace primora
