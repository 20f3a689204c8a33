#include "form1.h"

#include "busy_input_gate.h"
#include "caption.h"
#include "end_program.h"
#include "key_filter.h"
#include "limit.h"
#include "line_edit_accessible.h"
#include "menu_keyboard.h"
#include "prime_list_view.h"
#include "run_start.h"
#include "save_list.h"
#include "toolkit_services.h"
#include "window_font.h"
#include "window_style.h"
#include "window_system.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <climits>
#include <cmath>

namespace primora {
namespace {

// The layout in twips, relative to the client area.
struct Placement {
    int left;
    int top;
    int width;
    int height;
};
constexpr Placement ClientArea = {5310, 3120, 1995, 1500}; // left and top on the screen
constexpr Placement Text1Place = {285, 195, 1080, 300};
constexpr Placement Label1Place = {15, 225, 225, 285};
constexpr Placement Label2Place = {105, 15, 1290, 210};
constexpr Placement Command1Place = {1395, 0, 540, 510};
constexpr Placement List1Place = {-15, 510, 1980, 960};

const QColor HintColour(0x80, 0x80, 0x80);

// A line edit keeps this many pixels between its frame and its text.
constexpr int LineEditMargin = 2;

int Pixels(float twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

QRect Rect(const Placement& place) {
    return QRect(Pixels(place.left), Pixels(place.top), Pixels(place.width), Pixels(place.height));
}

template <typename Widget> Widget* Named(Widget* widget, const char* name, const QString& spoken) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(spoken);
    return widget;
}

} // namespace

Form1::Form1(ToolkitServices* services) : QMainWindow(nullptr) {
    if (!services) {
        ownServices_ = std::make_unique<QtServices>(this);
        services = ownServices_.get();
    }
    services_ = services;
    busyGate_ = std::make_unique<BusyInputGate>(*services_, [this] { SearchOver(); });

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(Caption));
    setWindowIcon(QIcon(QString::fromLatin1(IconResource)));
    CreateControls();
    CreateMenu();
    // Made after the controls, so that it outlives them when the window's
    // children are deleted in order.
    auto* style = new WindowStyle;
    style->setParent(this);
    command1_->setStyle(style);
    menuBar()->setStyle(style);
    PlaceWindow();
    windowSystem_ = ConnectWindowSystem(*this, [this] { Resized(); });
    sizing_ = std::make_unique<WindowSizing>(*windowSystem_, *this);
    // Enter from any control clicks the default button, the Start button.
    keyFilter_ = std::make_unique<KeyFilter>(*this, *menuKeyboard_, *command1_, *services_);
    qApp->installEventFilter(keyFilter_.get());
}

Form1::~Form1() {
    qApp->removeEventFilter(keyFilter_.get());
}

void Form1::CreateControls() {
    // Text1 is read by its own interface, which reads its text whole.
    [[maybe_unused]] static const bool lineEditFactoryInstalled = [] {
        QAccessible::installFactory(&CreateLineEditAccessible);
        return true;
    }();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    // The largest limit, which the text box must show whole, and the range
    // that the hint gives.
    const QString largestLimit = QString::number(static_cast<Limit>(HighestLimit));
    const QString range =
        QStringLiteral("%1 to %2").arg(static_cast<Limit>(LowestLimit)).arg(largestLimit);

    text1_ = Named(new QLineEdit(QStringLiteral("2"), client), "Text1", QStringLiteral("Till"));
    text1_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text1_->setMaxLength(INT_MAX);
    text1_->setAccessibleDescription(range);
    text1_->setGeometry(Rect(Text1Place));

    auto* label1 =
        Named(new QLabel(QStringLiteral("Till"), client), "Label1", QStringLiteral("Till"));
    label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label1->setBuddy(text1_);
    label1->setGeometry(Rect(Label1Place));

    auto* label2 = Named(new QLabel(range, client), "Label2", range);
    label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette hint = label2->palette();
    hint.setColor(QPalette::WindowText, HintColour);
    label2->setPalette(hint);
    label2->setGeometry(Rect(Label2Place));

    command1_ = Named(new QPushButton(QStringLiteral("Start"), client), "Command1",
                      QStringLiteral("Start"));
    command1_->setDefault(true);
    command1_->setGeometry(Rect(Command1Place));
    connect(command1_, &QPushButton::clicked, this, &Form1::Start);

    list1_ = Named(new PrimeListView(primeList_, client), "List1", QStringLiteral("Prime numbers"));
    list1_->setGeometry(Rect(List1Place));

    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    setFont(WindowFont({
        {label1->text(), label1->size()},
        {label2->text(), label2->size()},
        {command1_->text(), command1_->size().shrunkBy({frame, frame, frame, frame})},
        {largestLimit,
         text1_->size().shrunkBy({frame + LineEditMargin, frame, frame + LineEditMargin, frame})},
    }));

    // The text box overlaps the label's bottom strip and is drawn over it.
    text1_->raise();
    // Raising also orders the children as accessibility tools read them. The
    // list, which overlaps nothing, goes last, so that a reader that looks
    // for the focus widget by widget meets every other before its rows.
    list1_->raise();
    QWidget::setTabOrder(text1_, command1_);
    QWidget::setTabOrder(command1_, list1_);
    text1_->setFocus();
}

void Form1::CreateMenu() {
    // Plain top-level commands, kept inside the window even where the desktop
    // offers a global menu bar.
    menuBar()->setNativeMenuBar(false);
    QAction* save = menuBar()->addAction(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("Save"));
    connect(save, &QAction::triggered, this, [this] { SaveList(primeList_, *services_); });
    QAction* endkey = menuBar()->addAction(QStringLiteral("End"));
    endkey->setObjectName(QStringLiteral("Endkey"));
    connect(endkey, &QAction::triggered, this, [] { EndProgram(); });
    menuKeyboard_ = std::make_unique<MenuKeyboard>(*menuBar());
}

void Form1::PlaceWindow() {
    // The layout places the client area; the menu bar lies above it, inside
    // the window.
    const int menuHeight = menuBar()->sizeHint().height();
    const QRect client = Rect(ClientArea);
    setGeometry(client.left(), client.top() - menuHeight, client.width(),
                client.height() + menuHeight);
}

void Form1::Start() {
    starting_ = true;
    // The search runs with the gate as its services: no input gets through.
    RunStart(text1_->text(), primeList_, *busyGate_);
    starting_ = false;
    // A close asked for meanwhile waited for the command to return.
    if (closeOwed_)
        close();
}

void Form1::SearchOver() {
    if (ruleOwed_) {
        ruleOwed_ = false;
        ApplyResizeRule(*this);
    }
    // The search appends without telling the view.
    list1_->viewport()->update();
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Resized();
}

void Form1::Resized() {
    // Handlers run one at a time: the rule waits for the search.
    if (busyGate_->Busy())
        ruleOwed_ = true;
    else
        ApplyResizeRule(*this);
}

void Form1::closeEvent(QCloseEvent* event) {
    // A running command cannot be cut short: the window closes once it has
    // returned.
    if (starting_) {
        closeOwed_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

float Form1::OuterHeight() const {
    return sizing_->OuterHeight();
}

void Form1::SetListHeight(float twips) {
    list1_->resize(list1_->width(), Pixels(twips));
}

void Form1::SetOuterWidth(float twips) {
    sizing_->SetOuterWidth(twips);
}

} // namespace primora
