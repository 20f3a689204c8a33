#include "window_font.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>

namespace primora {
namespace {

constexpr char PreferredFamily[] = "Liberation Sans";
constexpr qreal PreferredPoints = 8;
// Below this a sans no longer reads well.
constexpr qreal SmallestPoints = 7;
constexpr qreal PointStep = 0.5;

bool Fits(const QFont& font, const FixedText& fixed) {
    const QFontMetricsF metrics(font);
    // Ink may reach past the advance, or left of the origin.
    const QRectF ink = metrics.boundingRect(fixed.text);
    const qreal width = std::max(metrics.horizontalAdvance(fixed.text), ink.right()) -
                        std::min(qreal(0), ink.left());
    return width + 1 <= fixed.room.width() && metrics.height() + 1 <= fixed.room.height();
}

} // namespace

QFont WindowFont(const std::vector<FixedText>& texts) {
    QFont font(QString::fromLatin1(PreferredFamily));
    font.setStyleHint(QFont::SansSerif);
    // Whatever family stands in is kept, so only the size varies.
    font.setFamily(QFontInfo(font).family());
    for (qreal points = PreferredPoints; points > SmallestPoints; points -= PointStep) {
        font.setPointSizeF(points);
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const FixedText& fixed) { return Fits(font, fixed); }))
            return font;
    }
    font.setPointSizeF(SmallestPoints);
    return font;
}

} // namespace primora
