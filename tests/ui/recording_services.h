#pragma once

// Stands in for the toolkit in tests: records each message box and beep
// instead of showing or sounding it, so no test blocks on a modal box.

#include "toolkit_services.h"

#include <QString>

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

    std::vector<RecordedBox> boxes;
    int beeps = 0;
};
