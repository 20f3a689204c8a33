#include "busy_input_gate.h"

#include <QCoreApplication>
#include <QEvent>

namespace primora {
namespace {

// The longest that one turn of the event loop may take, when the system
// sends a flood (a window dragged about during the search).
constexpr int TurnBudgetMs = 20;

} // namespace

void BusyInputGate::ShowBusy(bool busy) {
    if (busy) {
        services_.ShowBusy(true);
        // Installed last, so it sees every event before the window's own
        // filters do.
        QCoreApplication::instance()->installEventFilter(this);
        busy_ = true;
        sinceAnswered_.start();
        return;
    }
    // Input that came since the last turn is eaten here, not handed to the
    // box that the command shows next.
    QCoreApplication::processEvents(QEventLoop::AllEvents, TurnBudgetMs);
    QCoreApplication::instance()->removeEventFilter(this);
    busy_ = false;
    over_();
    services_.ShowBusy(false);
}

void BusyInputGate::AnswerWindowSystem() {
    // A caller that calls more often than it must costs nothing more.
    if (sinceAnswered_.elapsed() < AnswerInterval.count())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, TurnBudgetMs);
    sinceAnswered_.start();
}

bool BusyInputGate::eventFilter(QObject*, QEvent* event) {
    // Keys, shortcuts, the mouse, the wheel, touch and tablets, and what an
    // input method commits. The window's own window gets them first, so none
    // reaches a control, moves the focus or opens the menu.
    return event->isInputEvent() || event->type() == QEvent::InputMethod;
}

} // namespace primora
