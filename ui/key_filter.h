#pragma once

// The rule for typed characters: only the digits 0 to 9 and Backspace may be
// typed in the window. FilterKey judges one character code; KeyFilter decides
// from the window's key and input-method events what was typed, and hands
// each character to FilterKey.

#include <QObject>

#include <cstdint>

class QAbstractButton;
class QString;
class QWidget;

namespace primora {

class MenuKeyboard;
class ToolkitServices;

// The code of one typed character, as the window hands it over.
using CharacterCode = std::int16_t;

// The code that stands for no character: it reaches no control.
inline constexpr CharacterCode NoCharacter = 0;

// True for the digits 0 to 9 and Backspace.
bool PassesKeyFilter(CharacterCode code);

// Leaves a passing code alone; otherwise beeps, then sets `code` to
// NoCharacter.
void FilterKey(CharacterCode& code, ToolkitServices& services);

// The filter on the application's events that the window installs, so that
// every typed character passes the rule before the focused control sees it,
// whichever control that is. It judges only events meant for `window` (not
// for its message boxes). The menu keyboard is asked first about every key;
// Enter clicks the default button; a character that fails the rule is
// dropped, and a text of several characters with it.
class KeyFilter final : public QObject {
  public:
    KeyFilter(QWidget& window, MenuKeyboard& menuKeyboard, QAbstractButton& defaultButton,
              ToolkitServices& services)
        : window_(window), menuKeyboard_(menuKeyboard), defaultButton_(defaultButton),
          services_(services) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // True when the rule drops the typed text; it has beeped then.
    bool DropsTypedText(const QString& text);

    QWidget& window_;
    MenuKeyboard& menuKeyboard_;
    QAbstractButton& defaultButton_;
    ToolkitServices& services_;
};

} // namespace primora
