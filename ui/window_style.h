#pragma once

// The toolkit's own style with two changes for the window: the Start button
// shows when it has the focus (as the default button it otherwise looks the
// same either way), and the menu bar leaves Alt to the window's own menu
// keyboard (see menu_keyboard.h), which would otherwise toggle with it.

#include <QProxyStyle>

namespace primora {

class WindowStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

} // namespace primora
