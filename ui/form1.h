#pragma once

// The program's one window.

#include <QMainWindow>

namespace primora {

class Form1 final : public QMainWindow {
public:
    explicit Form1(QWidget* parent = nullptr);
};

} // namespace primora
