#include "form1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Primora"));
    primora::Form1 window;
    window.show();
    return QApplication::exec();
}
