#pragma once

// What the commands ask of the windowing toolkit: a modal message box and the
// beep. The program uses QtServices; tests put a recorder in its place, so no
// command needs a real screen.

#include <QString>

class QWidget;

namespace primora {

// The values are the message box style codes of the original design.
enum class MessageIcon { Information = 64, Exclamation = 48 };

class ToolkitServices {
  public:
    virtual ~ToolkitServices() = default;

    // A modal box with one OK button; returns once it is dismissed. An empty
    // title shows the application's title instead.
    virtual void MessageBox(const QString& prompt, MessageIcon icon, const QString& title = {}) = 0;
    // An audible beep; returns at once.
    virtual void Beep() = 0;
};

class QtServices final : public ToolkitServices {
  public:
    explicit QtServices(QWidget* parent) : parent_(parent) {}

    void MessageBox(const QString& prompt, MessageIcon icon, const QString& title) override;
    void Beep() override;

  private:
    QWidget* parent_ = nullptr;
};

} // namespace primora
