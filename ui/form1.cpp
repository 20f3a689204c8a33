#include "form1.h"

namespace primora {

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Prime number"));
}

} // namespace primora
