#include "toolkit_services.h"

#include <QApplication>
#include <QMessageBox>

namespace primora {

void QtServices::MessageBox(const QString& prompt, MessageIcon icon, const QString& title) {
    QMessageBox box(icon == MessageIcon::Information ? QMessageBox::Information
                                                     : QMessageBox::Warning,
                    title.isEmpty() ? QGuiApplication::applicationDisplayName() : title,
                    QString(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                    QMessageBox::Ok, parent_);
    // Plain text: a prompt is never markup, and a CR must not show as a glyph.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtServices::Beep() {
    QApplication::beep();
}

void QtServices::ShowBusy(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace primora
