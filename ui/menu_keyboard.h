#pragma once

// The keyboard's way to the menu bar's commands. F10, or Alt pressed and
// released alone, gives the menu bar the keyboard with its first item
// highlighted; Left and Right move between the items, Enter chooses one, and
// Escape, F10 or Alt alone again give the keyboard back to the control that
// had it. The window's key filter asks it first about every key; it leaves
// typed characters to the filter and knows nothing of the commands.

#include <QPointer>

class QKeyEvent;
class QMenuBar;
class QWidget;

namespace primora {

class MenuKeyboard {
  public:
    explicit MenuKeyboard(QMenuBar& bar) : bar_(bar) {}

    // True when the key press or release drove the menu bar; nothing else
    // should see it then.
    bool HandleKey(const QKeyEvent& event);
    // While the menu bar has the keyboard.
    bool Active() const;

  private:
    void Enter();
    void Leave();
    void Move(int step);

    QMenuBar& bar_;
    QPointer<QWidget> returnFocus_;
    // Alt is down and no other key has come since it went down.
    bool altAlone_ = false;
};

} // namespace primora
