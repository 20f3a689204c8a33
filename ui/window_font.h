#pragma once

// The window's font. The fixed layout was drawn for an 8-point sans with
// Helvetica's widths, which Liberation Sans has. Where that family is missing
// the sans that stands in is made smaller, to no less than 7 points, until
// every fixed text fits its box: the font gives way, never the layout.

#include <QFont>
#include <QSize>
#include <QString>

#include <vector>

namespace primora {

// A text that must show whole, and the room that its control draws it in.
struct FixedText {
    QString text;
    QSize room;
};

// The largest candidate size at which each text, with a pixel to spare, fits
// its room; the smallest size when none does.
QFont WindowFont(const std::vector<FixedText>& texts);

} // namespace primora
