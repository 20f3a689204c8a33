#include "form1.h"
#include "resize_rule.h"
#include "shown_window.h"

#include <QTest>

#include <cmath>

using primora::ApplyResizeRule;
using primora::Form1;
using primora::ListHeightFor;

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
    const float twips = ListHeightFor(static_cast<float>(window.frameGeometry().height() * 15));
    return static_cast<int>(std::lround(twips / 15));
}

} // namespace

class TestResizeRule : public QObject {
    Q_OBJECT

  private slots:
    void computesListHeight_data();
    void computesListHeight();
    void readsThenSetsInOrder();
    void holdsWidthInWindow_data();
    void holdsWidthInWindow();
    void survivesMaximiseAndMinimise();
};

void TestResizeRule::computesListHeight_data() {
    QTest::addColumn<float>("outerHeight");
    QTest::addColumn<float>("listHeight");

    QTest::newRow("1500") << 1500.0f << 400.0f;
    QTest::newRow("exactly the offset") << 1100.0f << 0.0f;
    QTest::newRow("900, below the offset") << 900.0f << 200.0f;
    QTest::newRow("0") << 0.0f << 1100.0f;
    QTest::newRow("tall window") << 15360.0f << 14260.0f;
}

void TestResizeRule::computesListHeight() {
    QFETCH(float, outerHeight);
    QFETCH(float, listHeight);

    QCOMPARE(ListHeightFor(outerHeight), listHeight);
}

void TestResizeRule::readsThenSetsInOrder() {
    RecordingTarget target(1500.0f);
    ApplyResizeRule(target);
    QCOMPARE(target.calls, (QStringList{"read height", "list 400", "width 2100"}));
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
