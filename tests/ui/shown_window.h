#pragma once

// What most window tests start from: the real Form1, shown and active, with a
// recorder in place of the toolkit, and short ways to reach its controls.

#include "form1.h"
#include "recording_services.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

struct ShownWindow {
    ShownWindow() : window(&services) {
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }

    template <typename Widget = QWidget> Widget* Control(const QString& name) {
        return window.findChild<Widget*>(name);
    }
    // Types nothing: sets the text as a paste would, then clicks Start.
    void Start(const QString& limit) {
        Control<QLineEdit>("Text1")->setText(limit);
        Control<QPushButton>("Command1")->click();
    }
    QStringList Entries() const {
        QStringList entries;
        for (std::int64_t index = 0; index < window.Primes().Count(); ++index)
            entries << QString::fromStdString(window.Primes().TextAt(index));
        return entries;
    }

    RecordingServices services;
    primora::Form1 window;
};
