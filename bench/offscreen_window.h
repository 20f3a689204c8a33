#pragma once

// The real window for benchmarks: shown offscreen, with boxes recorded instead
// of waiting for a click, and Start run the way a user runs it, by Enter.

#include "form1.h"
#include "recording_services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>

#include <benchmark/benchmark.h>

struct OffscreenWindow {
    explicit OffscreenWindow(const QString& limit) : window(&services) {
        window.show();
        QApplication::processEvents();
        text1()->setText(limit);
    }
    QLineEdit* text1() { return window.findChild<QLineEdit*>(QStringLiteral("Text1")); }
    void PressEnter() {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(text1(), &enter);
    }

    RecordingServices services;
    primora::Form1 window;
};

// main() for a benchmark program that needs the window.
inline int RunOffscreen(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
