/*
 * Answers one style hint itself and adds a focus mark to push buttons, passing everything else to
 * the base style.
 */
#include "window_style.h"

#include <QPainter>
#include <QStyleOption>

namespace primora {

int WindowStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returned) const {
    if (hint == SH_MenuBar_AltKeyNavigation)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    // The button is painted first, so that the focus line lies on top of it.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !(option->state & State_HasFocus))
        return;
    // A dotted line inside the frame, in the caption's colour.
    painter->save();
    painter->setPen(QPen(option->palette.buttonText().color(), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // A 1-pixel outline covers one pixel more than the rectangle's size each way, so 60 by 20 is
    // drawn as 59 by 19.
    painter->drawRect(
        subElementRect(SE_PushButtonFocusRect, option, widget).adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace primora
