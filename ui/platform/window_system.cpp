#include "window_system.h"

#include "qt_window_system.h"
#include "x11_window_system.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace primora {

namespace {

// Whether the compositor that WAYLAND_DISPLAY names accepts a connection: a
// name within XDG_RUNTIME_DIR, or a whole path.
bool CompositorAnswers() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool answers =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return answers;
}

} // namespace

bool ChooseWindowSystem() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // Asked here, before Qt would, because Qt aborts with no platform at all
    // and advises reinstalling, which mends nothing.
    if (XServerAnswers())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (CompositorAnswers())
        qputenv("QT_QPA_PLATFORM", "wayland");
    else
        return false;
    return true;
}

QSize WidgetWindowSystem::WorkArea() const {
    return window_.screen()->availableGeometry().size() * Scale();
}

qreal WidgetWindowSystem::Scale() const {
    return window_.devicePixelRatioF();
}

std::unique_ptr<WindowSystem> ConnectWindowSystem(QWidget& window, std::function<void()> changed) {
    // Qt's offscreen platform offers the X11 interface too, with no connection.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11WindowSystem>(window, x11->connection(), std::move(changed));
    return std::make_unique<QtWindowSystem>(window);
}

} // namespace primora
