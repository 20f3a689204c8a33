#include "resize_rule.h"

#include <cmath>

namespace primora {

float ListHeightFor(float outerHeight) {
    return std::fabs(outerHeight - ListHeightOffset);
}

void ApplyResizeRule(ResizeTarget& window) {
    const float outerHeight = window.OuterHeight();
    window.SetListHeight(ListHeightFor(outerHeight));
    window.SetOuterWidth(FixedWindowWidth);
}

} // namespace primora
