#include "expected_list_height.h"
#include "form1.h"
#include "resize_rule.h"
#include "shown_window.h"
#include "window_system.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

using primora::ApplyResizeRule;
using primora::Form1;
using primora::WindowSystem;

namespace {

// Records what the rule reads and sets, in order.
class RecordingTarget final : public primora::ResizeTarget {
  public:
    explicit RecordingTarget(float outerHeight) : outerHeight_(outerHeight) {}
    float OuterHeight() const override {
        calls << QStringLiteral("read height");
        return outerHeight_;
    }
    void SetListHeight(float twips) override { calls << QStringLiteral("list %1").arg(twips); }
    void SetOuterWidth(float twips) override { calls << QStringLiteral("width %1").arg(twips); }

    mutable QStringList calls;

  private:
    float outerHeight_;
};

int ExpectedListHeight(const QWidget& window) {
    return ExpectedListPixels(window.frameGeometry().height());
}

// A window manager as the rule meets it through the window system, in device
// pixels: it frames, maximises, restores and minimises the window when a test
// says so, and answers the window's requests an instant later, as a real one
// does, or later still when a test makes it slow. Like xfwm4, IceWM and
// Fluxbox, it takes a request that comes while the window fills the work area
// as the window leaving the maximised state.
class FakeManager final : public WindowSystem {
  public:
    FakeManager(qreal scale, QSize workArea) : scale_(scale), workArea_(workArea) {}

    Frame Framed() const override { return {client_, extents_}; }
    bool MaximisedMinimisedOrFullScreen() const override { return maximised_ || minimised_; }
    QSize WorkArea() const override { return workArea_; }
    qreal Scale() const override { return scale_; }
    void RequestClientSize(int width, std::optional<int> height) override {
        if (height && *height != client_.height())
            ++heightsAsked;
        QTimer::singleShot(answerMs, &context, [this, width, height] {
            if (maximised_ || Outer().size() == workArea_)
                maximised_ = false;
            Resize({width, height.value_or(client_.height())});
        });
    }

    QRect Outer() const { return client_ + extents_; }
    bool Maximised() const { return maximised_; }

    // What the manager does of its own accord.
    void Show(QRect client) {
        client_ = client;
        resized();
    }
    void Frame(QMargins extents) {
        extents_ = extents;
        changed();
    }
    void Resize(QSize client) {
        if (client == client_.size())
            return;
        client_.setSize(client);
        resized();
    }
    // The client area that fills the work area in this frame.
    QSize Filling() const { return workArea_.shrunkBy(extents_); }
    void SetMaximised(bool on) {
        maximised_ = on;
        changed();
    }
    void SetMinimised(bool on) {
        minimised_ = on;
        changed();
    }

    // Qt's resize event, and the window system's news of a frame or state.
    std::function<void()> resized;
    std::function<void()> changed;
    QObject context;
    int heightsAsked = 0;
    int answerMs = 1;

  private:
    qreal scale_;
    QSize workArea_;
    QRect client_;
    QMargins extents_;
    bool maximised_ = false;
    bool minimised_ = false;
};

// The rule's window, wired to the fake as Form1 is wired to the real one.
class FakeWindow final : public primora::ResizeTarget {
  public:
    FakeWindow(qreal scale, QSize workArea) : manager(scale, workArea) {
        manager.resized = [this] { ApplyResizeRule(*this); };
        manager.changed = [this] { ApplyResizeRule(*this); };
    }
    float OuterHeight() const override { return sizing.OuterHeight(); }
    void SetListHeight(float twips) override { listHeight = twips; }
    void SetOuterWidth(float twips) override { sizing.SetOuterWidth(twips); }

    FakeManager manager;
    primora::WindowSizing sizing{manager, manager.context};
    float listHeight = -1;
};

// One step of a manager's sequence: after how long, and what it does.
struct Step {
    int afterMs;
    std::function<void(FakeManager&)> act;
};
using Sequence = std::vector<Step>;

// The client area as the window asks for it: 133x118 at 354,190.
const QRect Opened(354, 190, 133, 118);
const QSize Screen(1280, 1024);
// An openbox frame, and mutter's, which has a title bar alone.
const QMargins Thin(1, 24, 1, 1);
const QMargins TitleOnly(0, 37, 0, 0);

Step Show(qreal scale) {
    return {0, [scale](FakeManager& m) {
                m.Show(QRect(Opened.topLeft() * scale, Opened.size() * scale));
            }};
}
Step Frame(int afterMs, QMargins extents) {
    return {afterMs, [extents](FakeManager& m) { m.Frame(extents); }};
}
Step FillWorkArea(int afterMs) {
    return {afterMs, [](FakeManager& m) { m.Resize(m.Filling()); }};
}
Step Maximised(int afterMs, bool on) {
    return {afterMs, [on](FakeManager& m) { m.SetMaximised(on); }};
}
Step Minimised(int afterMs, bool on) {
    return {afterMs, [on](FakeManager& m) { m.SetMinimised(on); }};
}
// The new width and the state that goes with it, sent together: the rule meets
// the resize with the state still to come.
Step MaximisedHorizontally(int afterMs) {
    return {afterMs, [](FakeManager& m) {
                QTimer::singleShot(0, &m.context, [&m] { m.SetMaximised(true); });
                m.Resize({m.Filling().width(), m.Framed().client.height()});
            }};
}
// A manager so busy that it answers requests only this long after them.
Step Slow(int answerMs) {
    return {0, [answerMs](FakeManager& m) { m.answerMs = answerMs; }};
}
Step ResizeTo(int afterMs, QSize client) {
    return {afterMs, [client](FakeManager& m) { m.Resize(client); }};
}

} // namespace

Q_DECLARE_METATYPE(Sequence)

class TestResizeRule : public QObject {
    Q_OBJECT

  private slots:
    void readsHeightThenSetsListAndWidth_data();
    void readsHeightThenSetsListAndWidth();
    void followsManagerSequence_data();
    void followsManagerSequence();
    void holdsWidthInWindow_data();
    void holdsWidthInWindow();
    void survivesMaximiseAndMinimise();
};

void TestResizeRule::readsHeightThenSetsListAndWidth_data() {
    QTest::addColumn<float>("outerHeight");
    QTest::addColumn<QString>("listHeight");

    QTest::newRow("1500") << 1500.0f << "400";
    QTest::newRow("exactly the offset") << 1100.0f << "0";
    QTest::newRow("900, below the offset") << 900.0f << "200";
    QTest::newRow("0") << 0.0f << "1100";
    QTest::newRow("tall window") << 15360.0f << "14260";
}

void TestResizeRule::readsHeightThenSetsListAndWidth() {
    QFETCH(float, outerHeight);
    QFETCH(QString, listHeight);

    RecordingTarget target(outerHeight);
    ApplyResizeRule(target);
    QCOMPARE(target.calls, (QStringList{"read height", "list " + listHeight, "width 2100"}));
}

void TestResizeRule::followsManagerSequence_data() {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<Sequence>("sequence");
    QTest::addColumn<bool>("maximised"); // at the end
    QTest::addColumn<QSize>("outer");    // at the end, frame included, in device pixels

    // What a manager sends after the first showing.
    const auto framed = [](QMargins extents) { return Sequence{Show(1), Frame(30, extents)}; };
    const auto plus = [](Sequence first, const Sequence& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    QTest::newRow("no frame") << 1.0 << Sequence{Show(1)} << false << QSize(140, 118);
    QTest::newRow("frame late") << 1.0 << framed(Thin) << false << QSize(140, 143);
    QTest::newRow("title bar alone, late") << 1.0 << framed(TitleOnly) << false << QSize(140, 155);
    QTest::newRow("frame late, scale 2")
        << 2.0 << Sequence{Show(2), Frame(30, Thin * 2)} << false << QSize(280, 286);
    QTest::newRow("frame in two steps")
        << 1.0 << Sequence{Show(1), Frame(20, TitleOnly), Frame(40, Thin)} << false
        << QSize(140, 143);

    const Sequence sizeThenState{FillWorkArea(50), Maximised(100, true)};
    QTest::newRow("maximised, size then state")
        << 1.0 << plus(framed(Thin), sizeThenState) << true << Screen;
    QTest::newRow("maximised, state then size")
        << 1.0 << plus(framed(Thin), {Maximised(50, true), FillWorkArea(100)}) << true << Screen;
    QTest::newRow("maximised horizontally, size and state at once")
        << 1.0 << plus(framed(Thin), {MaximisedHorizontally(50)}) << true << QSize(1280, 143);
    const Sequence restoreSizeFirst{ResizeTo(200, {138, 118}), Maximised(100, false)};
    QTest::newRow("restored, size then state")
        << 1.0 << plus(plus(framed(Thin), sizeThenState), restoreSizeFirst) << false
        << QSize(140, 143);
    const Sequence restoreStateFirst{Maximised(200, false), ResizeTo(100, {138, 118})};
    QTest::newRow("restored, state then size")
        << 1.0 << plus(plus(framed(Thin), sizeThenState), restoreStateFirst) << false
        << QSize(140, 143);
    // The rule gives up waiting for the size before it comes, and the manager
    // answers the rule's request after restoring the size.
    QTest::newRow("restored by a slow manager, state, then size late")
        << 1.0
        << plus(plus(framed(Thin), sizeThenState),
                {Slow(400), Maximised(200, false), ResizeTo(700, {138, 118})})
        << false << QSize(140, 143);
    QTest::newRow("maximised and restored twice")
        << 1.0
        << plus(plus(plus(plus(framed(Thin), sizeThenState), restoreSizeFirst), sizeThenState),
                restoreStateFirst)
        << false << QSize(140, 143);
    // Nothing follows the size: the user made the window that large.
    QTest::newRow("filling the work area unmaximised")
        << 1.0 << plus(framed(Thin), {FillWorkArea(50)}) << false << QSize(140, 1024);
    QTest::newRow("minimised and restored")
        << 1.0 << plus(framed(Thin), {Minimised(50, true), Minimised(100, false)}) << false
        << QSize(140, 143);
    QTest::newRow("minimised, resized meanwhile, restored")
        << 1.0
        << plus(framed(Thin), {Minimised(50, true), ResizeTo(50, {300, 200}), Minimised(50, false)})
        << false << QSize(140, 225);
}

void TestResizeRule::followsManagerSequence() {
    QFETCH(qreal, scale);
    QFETCH(Sequence, sequence);
    QFETCH(bool, maximised);
    QFETCH(QSize, outer);

    FakeWindow window(scale, Screen);
    FakeManager& manager = window.manager;
    for (const Step& step : sequence) {
        QTest::qWait(step.afterMs);
        step.act(manager);
    }
    // Longer than any wait of the rule's own.
    QTest::qWait(primora::ManagerSettleMs + 200);

    QCOMPARE(manager.Maximised(), maximised);
    QCOMPARE(manager.Outer().size(), outer);
    QCOMPARE(manager.heightsAsked, 0);
    // From the sizes alone.
    QCOMPARE(window.listHeight, ExpectedListTwips(manager.Outer().height() / scale));
}

void TestResizeRule::holdsWidthInWindow_data() {
    QTest::addColumn<QSize>("requested"); // client size asked of the window

    QTest::newRow("wider and taller") << QSize(400, 300);
    QTest::newRow("narrower and shorter") << QSize(60, 50);
    QTest::newRow("height alone") << QSize(136, 240);
}

void TestResizeRule::holdsWidthInWindow() {
    QFETCH(QSize, requested);

    ShownWindow shown;
    Form1& window = shown.window;
    // 2100 twips at 15 twips per pixel, frame included.
    QCOMPARE(window.frameGeometry().width(), 140);
    auto* list = window.findChild<QWidget*>("List1");
    QCOMPARE(list->height(), ExpectedListHeight(window));

    const QPoint topLeft = window.frameGeometry().topLeft();
    window.resize(requested);
    QTRY_COMPARE(window.frameGeometry().width(), 140);
    QCOMPARE(window.height(), requested.height());
    QCOMPARE(window.frameGeometry().topLeft(), topLeft);
    QCOMPARE(list->height(), ExpectedListHeight(window));
    // Nothing else of the layout moves.
    QCOMPARE(list->pos(), QPoint(-1, 34));
    QCOMPARE(list->width(), 132);
    QCOMPARE(window.findChild<QWidget*>("Command1")->geometry(), QRect(93, 0, 36, 34));
}

void TestResizeRule::survivesMaximiseAndMinimise() {
    ShownWindow shown;
    Form1& window = shown.window;
    auto* list = window.findChild<QWidget*>("List1");

    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    QTRY_COMPARE(list->height(), ExpectedListHeight(window));
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.showNormal();
    QTRY_VERIFY(!window.isMaximized() && !window.isMinimized());
    QTRY_COMPARE(window.frameGeometry().width(), 140);
    QCOMPARE(list->height(), ExpectedListHeight(window));
}

QTEST_MAIN(TestResizeRule)
#include "test_resize_rule.moc"
