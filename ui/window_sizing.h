#pragma once

// The resize rule's two reads and writes of the window's outer size, in
// twips, carried out through the window system: the outer height is the
// client area and the frame that the window system reports; the outer width
// is held by asking for the client width that gives it. It waits for the
// window system where a manager is between the two steps of maximising or
// restoring. It never asks for another height, nor for a place.

#include <QElapsedTimer>

class QObject;
class QRect;

namespace primora {

class WindowSystem;

// Twips per device-independent pixel, as at 96 dots per inch.
inline constexpr int TwipsPerPixel = 15;

// How long a window manager may take between the two steps of maximising or
// restoring a window, even on a busy machine.
inline constexpr int ManagerSettleMs = 500;

class WindowSizing {
  public:
    // Timers run in the thread of `context` and end with it.
    WindowSizing(WindowSystem& system, QObject& context) : system_(system), context_(context) {}

    float OuterHeight() const;
    // Sets the width once the events that the window system has already sent
    // have been handled.
    void SetOuterWidth(float twips);

  private:
    void HoldOuterWidth(float twips);
    bool FillsWorkArea(const QRect& outer) const;

    WindowSystem& system_;
    QObject& context_;
    // Since when the window has filled the work area without being maximised.
    QElapsedTimer fillingSince_;
};

} // namespace primora
