#pragma once

// The resize rule: the list's height follows the window's outer height, and
// the window's outer width is held at a fixed value. Sizes are in twips,
// frame, title bar and menu bar included. It does not touch the window's
// height or position.

namespace primora {

inline constexpr float ListHeightOffset = 1100.0f;
inline constexpr float FixedWindowWidth = 2100.0f;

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

} // namespace primora
