#pragma once

// What the commands ask of the windowing toolkit: a modal message box, the
// beep and the busy pointer. The program uses QtServices; tests put a recorder
// in its place, so no command needs a real screen.

#include <QString>

#include <chrono>

class QWidget;

namespace primora {

// How long busy work runs between two calls of AnswerWindowSystem, about: the
// window system hears back within this, well inside the second that window
// managers allow, while a turn with nothing to do costs the work nothing that
// can be measured.
inline constexpr std::chrono::milliseconds AnswerInterval{50};

// Each value is the style word of a box with the OK button alone: the icon's
// flag, to which that button adds nothing.
enum class MessageIcon { Information = 64, Exclamation = 48 };

class ToolkitServices {
  public:
    virtual ~ToolkitServices() = default;

    // A modal box with one OK button; returns once it is dismissed. An empty
    // title shows the application's title instead.
    virtual void MessageBox(const QString& prompt, MessageIcon icon, const QString& title = {}) = 0;
    // An audible beep; returns at once.
    virtual void Beep() = 0;
    // Shows, or stops showing, that the program is busy and takes no input.
    // The change is on the screen when the call returns (Qt sends a new
    // pointer at once), so it shows during work that keeps the event loop
    // from running.
    virtual void ShowBusy(bool busy) = 0;
    // Called between two steps of busy work, every AnswerInterval or so, to
    // let the window system in: its pings, its requests to repaint, moves and
    // new sizes, but no input of the user's. Nothing to let in without a
    // window, as for a recorder.
    virtual void AnswerWindowSystem() {}
};

class QtServices final : public ToolkitServices {
  public:
    explicit QtServices(QWidget* parent) : parent_(parent) {}

    void MessageBox(const QString& prompt, MessageIcon icon, const QString& title) override;
    void Beep() override;
    void ShowBusy(bool busy) override;

  private:
    QWidget* parent_ = nullptr;
};

} // namespace primora
