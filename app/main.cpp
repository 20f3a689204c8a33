#include "form1.h"
#include "window_system.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

int main() {
    // The program takes no command line, not even the toolkit's own options
    // (-style, -qwindowgeometry and the like).
    char name[] = "primora";
    char* arguments[] = {name, nullptr};
    int count = 1;
    if (!primora::ChooseWindowSystem()) {
        std::fputs(primora::NoDisplayMessage, stderr);
        std::fputc('\n', stderr);
        return EXIT_FAILURE;
    }
    QApplication app(count, arguments);
    // The application's title, shown on boxes that have none of their own.
    // Set as the name, not the display name: Qt would append a display name
    // to every window caption.
    QApplication::setApplicationName(QStringLiteral("Primora"));
    // Ties the window to its desktop entry where the platform asks (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(PRIMORA_APP_ID));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(primora::IconResource)));
    primora::Form1 window;
    window.show();
    return QApplication::exec();
}
