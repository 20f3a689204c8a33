#pragma once

// Stands in for the toolkit in tests and benchmarks: records each message
// box, beep and busy change, so that no test blocks on a modal box, and
// passes each kind on to the real QtServices where a test needs to see or
// hear it.

#include "toolkit_services.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct RecordedBox {
    QString prompt;
    primora::MessageIcon icon;
    QString title;
};

// Which services also reach the real toolkit.
struct PassedServices {
    bool boxes = false;
    bool beeps = false;
    bool busy = false;
};

class RecordingServices final : public primora::ToolkitServices {
  public:
    using Passed = PassedServices;

    explicit RecordingServices(Passed passed = {}) : passed(passed) {}

    void MessageBox(const QString& prompt, primora::MessageIcon icon,
                    const QString& title) override {
        boxes.push_back({prompt, icon, title});
        if (passed.boxes)
            primora::QtServices(boxParent).MessageBox(prompt, icon, title);
    }
    void Beep() override {
        ++beeps;
        if (passed.beeps)
            primora::QtServices(nullptr).Beep();
    }
    void ShowBusy(bool busy) override {
        this->busy.push_back(busy);
        if (passed.busy)
            primora::QtServices(nullptr).ShowBusy(busy);
        if (onBusy)
            onBusy(busy);
    }

    QStringList Prompts() const {
        QStringList prompts;
        for (const RecordedBox& box : boxes)
            prompts << box.prompt;
        return prompts;
    }

    Passed passed;
    // The window that a real box belongs to.
    QWidget* boxParent = nullptr;
    std::vector<RecordedBox> boxes;
    int beeps = 0;
    std::vector<bool> busy; // each change, in order
    std::function<void(bool)> onBusy;
};
