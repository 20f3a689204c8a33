#pragma once

// The program's one window. It creates the controls at their fixed places,
// connects their events to the commands and rules, and holds the prime list.
// It computes nothing itself: the commands and rules live in their own files
// and take what they need.

#include "prime_list.h"
#include "resize_rule.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <memory>

class QLineEdit;
class QPushButton;

namespace primora {

class MenuKeyboard;
class PrimeListView;
class ToolkitServices;
class WindowManagerLink;

// The picture of the window and of the program, compiled in.
inline constexpr char IconResource[] = ":/primora/primora.png";

// Twips per device-independent pixel, as at 96 dots per inch.
inline constexpr int TwipsPerPixel = 15;

class Form1 final : public QMainWindow, private ResizeTarget {
  public:
    // With no services the window uses the real toolkit's; tests pass a
    // recorder.
    explicit Form1(ToolkitServices* services = nullptr);
    ~Form1() override;

    const PrimeList& Primes() const { return primeList_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateControls();
    void CreateMenu();
    void PlaceWindow();
    // True when the key filter drops the typed text; it has beeped then.
    bool DropsTypedText(const QString& text);

    float OuterHeight() const override;
    void SetListHeight(float twips) override;
    void SetOuterWidth(float twips) override;
    void HoldOuterWidth(float twips);
    // Whether a frame this large (in device pixels) covers the screen's work area.
    bool FillsWorkArea(const QRect& outer) const;

    PrimeList primeList_;
    std::unique_ptr<ToolkitServices> ownServices_;
    std::unique_ptr<MenuKeyboard> menuKeyboard_;
    std::unique_ptr<WindowManagerLink> manager_;
    ToolkitServices* services_ = nullptr;
    // Since when the window has filled the work area without being maximised.
    QElapsedTimer fillingSince_;

    QLineEdit* text1_ = nullptr;
    QPushButton* command1_ = nullptr;
    PrimeListView* list1_ = nullptr;
};

// Ends the program: the event loop stops and no further event is handled.
void EndProgram();

} // namespace primora
