#pragma once

// The gate that a long command keeps on the event loop while it holds the
// thread: open to the window system, closed to the user's input. The command
// is given the gate as its ToolkitServices: boxes and the beep pass through
// to the window's own services, while ShowBusy closes and opens the gate and
// AnswerWindowSystem lets the window system through it. Between two
// steps of the command it lets the event loop run for a moment, so that the
// program answers the window manager's and the compositor's pings and
// repaints what the system asks for, and it eats every key, click, wheel
// turn and touch meanwhile, so that no input takes effect. When the work is
// over it eats what input is still waiting (nothing typed during the search
// may reach the box that follows), and then tells its owner, who runs what it
// held back. It does not hold back a close or a resize itself: the window
// decides what waits for the end of the work.

#include "toolkit_services.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

namespace primora {

class BusyInputGate final : public QObject, public ToolkitServices {
  public:
    // Boxes, the beep and the pointer go to `services`; `over` is called once
    // the work is over and its input eaten, still inside the command.
    BusyInputGate(ToolkitServices& services, std::function<void()> over)
        : services_(services), over_(std::move(over)) {}

    // While the work runs: from ShowBusy(true) until ShowBusy(false) returns.
    bool Busy() const { return busy_; }

    void MessageBox(const QString& prompt, MessageIcon icon, const QString& title) override {
        services_.MessageBox(prompt, icon, title);
    }
    void Beep() override { services_.Beep(); }
    void ShowBusy(bool busy) override;
    void AnswerWindowSystem() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ToolkitServices& services_;
    std::function<void()> over_;
    bool busy_ = false;
    QElapsedTimer sinceAnswered_;
};

} // namespace primora
