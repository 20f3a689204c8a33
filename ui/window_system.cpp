#include "window_system.h"

#include "qt_window_system.h"
#include "x11_window_system.h"

#include <QGuiApplication>

namespace primora {

void ChooseWindowSystem() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Wayland still, should the X server named not answer.
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    } else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
}

std::unique_ptr<WindowSystem> ConnectWindowSystem(QWidget& window, std::function<void()> changed) {
    // Qt's offscreen platform offers the X11 interface too, with no connection.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11WindowSystem>(window, x11->connection(), std::move(changed));
    return std::make_unique<QtWindowSystem>(window);
}

} // namespace primora
