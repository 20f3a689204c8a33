#pragma once

// The sizes that the resize rule must give a window, for the tests that check
// it. They are worked out from what the rule means, with its values as
// literals, not read from the program: the list and the offset together make
// up the window's outer height, a window shorter than the offset gets a list
// of what it lacks, and the outer width is held at 2100 twips.

#include <cmath>

namespace expected {
// Screen lengths are in twips, 15 to a pixel at 96 dots per inch.
inline constexpr double TwipsPerPixel = 15;
inline constexpr double ListHeightOffset = 1100;
inline constexpr double OuterWidth = 2100;
} // namespace expected

// In twips, for an outer height in device-independent pixels.
inline double ExpectedListTwips(double outerPixels) {
    const double outerTwips = outerPixels * expected::TwipsPerPixel;
    if (outerTwips >= expected::ListHeightOffset)
        return outerTwips - expected::ListHeightOffset;
    return expected::ListHeightOffset - outerTwips;
}

// In the whole pixels that the list is laid out in.
inline int ExpectedListPixels(double outerPixels) {
    return static_cast<int>(std::lround(ExpectedListTwips(outerPixels) / expected::TwipsPerPixel));
}

// The outer width that the rule holds, in device pixels at this scale.
inline int ExpectedOuterWidth(double scale) {
    return static_cast<int>(std::lround(expected::OuterWidth / expected::TwipsPerPixel * scale));
}
