#pragma once

// Stands in for the toolkit in tests: records each message box, beep and busy
// pointer instead of showing or sounding it, so no test blocks on a modal box.

#include "toolkit_services.h"

#include <QString>

#include <functional>
#include <vector>

struct RecordedBox {
    QString prompt;
    primora::MessageIcon icon;
    QString title;
};

class RecordingServices final : public primora::ToolkitServices {
  public:
    void MessageBox(const QString& prompt, primora::MessageIcon icon,
                    const QString& title) override {
        boxes.push_back({prompt, icon, title});
    }
    void Beep() override { ++beeps; }
    void ShowBusy(bool busy) override {
        this->busy.push_back(busy);
        if (onBusy)
            onBusy(busy);
    }

    std::vector<RecordedBox> boxes;
    int beeps = 0;
    std::vector<bool> busy; // each change, in order
    std::function<void(bool)> onBusy;
};
