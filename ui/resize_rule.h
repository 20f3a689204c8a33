#pragma once

// The resize rule: the list's height follows the window's outer height, and
// the window's outer width is held at a fixed value. Sizes are in twips,
// frame, title bar and menu bar included. It does not touch the window's
// height or position.
//
// It comes in two halves: the formula (ApplyResizeRule, on a ResizeTarget),
// and WindowSizing, which reads and sets the outer size through the window
// system. WindowSizing takes the outer height as the client area and the
// frame that the window system reports, and holds the outer width by asking
// for the client width that gives it. It waits for the window system where a
// manager is between the two steps of maximising or restoring. It never asks
// for another height, nor for a place.

#include <QElapsedTimer>

class QObject;
class QRect;

namespace primora {

class WindowSystem;

inline constexpr float ListHeightOffset = 1100.0f;
inline constexpr float FixedWindowWidth = 2100.0f;

// Twips per device-independent pixel, as at 96 dots per inch.
inline constexpr int TwipsPerPixel = 15;

// How long a window manager may take between the two steps of maximising or
// restoring a window, even on a busy machine.
inline constexpr int ManagerSettleMs = 500;

// What the rule reads and sets on the window.
class ResizeTarget {
  public:
    virtual ~ResizeTarget() = default;
    virtual float OuterHeight() const = 0;
    virtual void SetListHeight(float twips) = 0;
    virtual void SetOuterWidth(float twips) = 0;
};

// |outerHeight - ListHeightOffset|: never negative, so a window shorter than
// the offset gets a list that grows again as the window shrinks.
float ListHeightFor(float outerHeight);

// Reads the outer height, sets the list height, then the outer width.
void ApplyResizeRule(ResizeTarget& window);

// The window's outer size as the rule reads and sets it, through the window
// system.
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
