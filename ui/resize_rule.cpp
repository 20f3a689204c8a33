#include "resize_rule.h"

#include "window_system.h"

#include <QTimer>

#include <cmath>
#include <optional>

namespace primora {

float ListHeightFor(float outerHeight) {
    return std::fabs(outerHeight - ListHeightOffset);
}

void ApplyResizeRule(ResizeTarget& window) {
    const float outerHeight = window.OuterHeight();
    window.SetListHeight(ListHeightFor(outerHeight));
    window.SetOuterWidth(FixedWindowWidth);
}

float WindowSizing::OuterHeight() const {
    const WindowSystem::Frame frame = system_.Framed();
    const int height = frame.client.height() + frame.extents.top() + frame.extents.bottom();
    return static_cast<float>(height / system_.Scale() * TwipsPerPixel);
}

void WindowSizing::SetOuterWidth(float twips) {
    // A window manager that maximises a window resizes it first and says so
    // an instant later. The width waits for what the window system has
    // already sent, so that a resize of that kind is not undone.
    QTimer::singleShot(0, &context_, [this, twips] { HoldOuterWidth(twips); });
}

void WindowSizing::HoldOuterWidth(float twips) {
    // A maximised or minimised window keeps the size the manager gave it;
    // the rule holds again once the window is back to normal.
    if (system_.MaximisedMinimisedOrFullScreen()) {
        fillingSince_.invalidate();
        return;
    }
    const WindowSystem::Frame frame = system_.Framed();
    bool filledLong = false;
    if (FillsWorkArea(frame.client + frame.extents)) {
        // A manager maximises or restores a window in two steps, its size and
        // its state, and a window that fills the work area but is not
        // maximised is between them: the width waits for the second step, or
        // for ManagerSettleMs when none comes (the user made it that large).
        if (!fillingSince_.isValid()) {
            fillingSince_.start();
            QTimer::singleShot(ManagerSettleMs, &context_,
                               [this, twips] { HoldOuterWidth(twips); });
        }
        if (fillingSince_.elapsed() < ManagerSettleMs)
            return;
        filledLong = true;
    }
    fillingSince_.invalidate();
    // In device pixels, where the frame is counted exactly.
    const int outerWidth = static_cast<int>(std::lround(twips / TwipsPerPixel * system_.Scale()));
    const int clientWidth = outerWidth - frame.extents.left() - frame.extents.right();
    if (frame.client.width() == clientWidth)
        return;
    // The height as it is now goes with the width (see X11WindowSystem), but
    // not for a window that has filled the work area this long: a busy
    // manager may yet restore it, and would then meet that height again.
    system_.RequestClientSize(clientWidth, filledLong ? std::nullopt
                                                      : std::optional<int>(frame.client.height()));
}

bool WindowSizing::FillsWorkArea(const QRect& outer) const {
    const QSize area = system_.WorkArea();
    return outer.width() >= area.width() && outer.height() >= area.height();
}

} // namespace primora
