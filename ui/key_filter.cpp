#include "key_filter.h"

#include "menu_keyboard.h"
#include "toolkit_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

namespace primora {
namespace {

constexpr CharacterCode DigitZero = 48;
constexpr CharacterCode DigitNine = 57;
constexpr CharacterCode Backspace = 8;

} // namespace

bool PassesKeyFilter(CharacterCode code) {
    return (code >= DigitZero && code <= DigitNine) || code == Backspace;
}

void FilterKey(CharacterCode& code, ToolkitServices& services) {
    if (PassesKeyFilter(code))
        return;
    services.Beep();
    code = NoCharacter;
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
        event->type() != QEvent::InputMethod)
        return false;
    // A key event climbs from the focused control to its parents: judge it
    // once, where it starts, and only in this window (not in its message
    // boxes).
    QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : &window_;
    if (watched != receiver || receiver->window() != &window_)
        return false;

    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (!input->commitString().isEmpty() && DropsTypedText(input->commitString()))
            input->setCommitString(QString());
        return false;
    }

    auto* key = static_cast<QKeyEvent*>(event);
    if (menuKeyboard_.HandleKey(*key))
        return true;
    if (event->type() == QEvent::KeyRelease)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        defaultButton_.click();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        // These carry a text on X11 but type no character.
        return false;
    default:
        return !key->text().isEmpty() && DropsTypedText(key->text());
    }
}

bool KeyFilter::DropsTypedText(const QString& text) {
    for (const QChar unit : text) {
        // A character outside 16 bits arrives as a surrogate pair; its first
        // unit never passes, so it beeps once.
        auto code = static_cast<CharacterCode>(unit.unicode());
        FilterKey(code, services_);
        if (code == NoCharacter)
            return true;
    }
    return false;
}

} // namespace primora
