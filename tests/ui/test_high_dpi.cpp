// The window on a screen with two device pixels to each device-independent
// one (QT_SCALE_FACTOR=2): the device pixels double, and no text is cut more
// than at scale 1. That the layout and the resize rule in device-independent
// pixels are those of scale 1 is shown by test_form1 and test_resize_rule,
// which CTest runs at this scale too.

#include "form1.h"
#include "shown_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Device pixels per device-independent pixel.
constexpr int Scale = 2;
// One device pixel at Scale, for the antialiased edge of a glyph.
constexpr qreal GlyphEdgeSlack = 1.0 / Scale;

const QStringList ControlNames = {"Text1", "Label1", "Label2", "Command1", "List1"};

QImage Render(QWidget* widget, qreal devicePixelRatio) {
    QImage image((QSizeF(widget->size()) * devicePixelRatio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

QString TextOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return qobject_cast<QPushButton*>(control)->text();
}

void SetText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else
        qobject_cast<QPushButton*>(control)->setText(text);
}

// Device-pixel columns that the control's text inks: the columns where the
// control drawn with its text differs from the control drawn without it.
int InkColumns(QWidget* control, qreal devicePixelRatio) {
    const QImage withText = Render(control, devicePixelRatio);
    const QString text = TextOf(control);
    SetText(control, QString());
    const QImage withoutText = Render(control, devicePixelRatio);
    SetText(control, text);

    int first = -1;
    int last = -1;
    for (int x = 0; x < withText.width(); ++x) {
        for (int y = 0; y < withText.height(); ++y) {
            if (withText.pixel(x, y) != withoutText.pixel(x, y)) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// How much of the control's text width, in device-independent pixels, its box
// cuts off: the ink of the whole text, drawn in a box wide enough for it,
// less the ink that the control's own box shows.
qreal HiddenTextWidth(QWidget* control, qreal devicePixelRatio) {
    const QRect place = control->geometry();
    const int shown = InkColumns(control, devicePixelRatio);
    control->resize(place.width() + control->sizeHint().width(), place.height());
    const int whole = InkColumns(control, devicePixelRatio);
    control->setGeometry(place);
    return (whole - shown) / devicePixelRatio;
}

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT

  public:
    // Qt reads the factor once, when the application is created.
    static void initMain() { qputenv("QT_SCALE_FACTOR", QByteArray::number(Scale)); }

  private slots:
    void initTestCase();
    void drawsControlsAtDoubledPlaces_data();
    void drawsControlsAtDoubledPlaces();
    void overlapsOnlyWhereScaleOneDoes();
    void cutsNoMoreTextThanAtScaleOne_data();
    void cutsNoMoreTextThanAtScaleOne();
};

// What the cases below compare holds only where Qt honours the factor: a
// precondition, not a case.
void TestHighDpi::initTestCase() {
    ShownWindow shown;
    QCOMPARE(shown.window.devicePixelRatio(), qreal(Scale));
}

void TestHighDpi::drawsControlsAtDoubledPlaces_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : ControlNames)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHighDpi::drawsControlsAtDoubledPlaces() {
    QFETCH(QString, name);

    ShownWindow shown;
    QWidget* client = shown.window.centralWidget();
    QWidget* control = shown.Control<QWidget>(name);
    const QImage whole = client->grab().toImage();
    const QImage own = control->grab().toImage();
    QCOMPARE(own.size(), control->size() * Scale);

    // Where the control is seen, the client area's device pixels are the
    // control's own, at twice its place; controls stacked above it hide it.
    const QList<QObject*> siblings = client->children();
    const qsizetype below = siblings.indexOf(control);
    const QRect seen = control->geometry() & client->rect();
    for (int y = seen.top() * Scale; y < (seen.bottom() + 1) * Scale; ++y) {
        for (int x = seen.left() * Scale; x < (seen.right() + 1) * Scale; ++x) {
            const QPoint place(x / Scale, y / Scale);
            bool hidden = false;
            for (qsizetype i = below + 1; i < siblings.size(); ++i) {
                auto* above = qobject_cast<QWidget*>(siblings[i]);
                hidden = hidden || (above && above->geometry().contains(place));
            }
            if (hidden)
                continue;
            const QPoint inControl = QPoint(x, y) - control->pos() * Scale;
            if (whole.pixel(x, y) != own.pixel(inControl))
                QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
}

void TestHighDpi::overlapsOnlyWhereScaleOneDoes() {
    ShownWindow shown;
    QStringList overlaps;
    for (qsizetype i = 0; i < ControlNames.size(); ++i) {
        for (qsizetype j = i + 1; j < ControlNames.size(); ++j) {
            const QRect common = shown.Control<QWidget>(ControlNames[i])->geometry() &
                                 shown.Control<QWidget>(ControlNames[j])->geometry();
            if (!common.isEmpty())
                overlaps << QStringLiteral("%1 %2 %3,%4 %5x%6")
                                .arg(ControlNames[i], ControlNames[j])
                                .arg(common.x())
                                .arg(common.y())
                                .arg(common.width())
                                .arg(common.height());
        }
    }
    // Label2's bottom 30 twips, rows 195 to 225, under the top of Text1.
    QCOMPARE(overlaps, QStringList{"Text1 Label2 19,13 72x2"});
    const QObjectList stacking = shown.window.centralWidget()->children();
    QVERIFY(stacking.indexOf(shown.Control<QWidget>("Text1")) >
            stacking.indexOf(shown.Control<QWidget>("Label2")));
}

void TestHighDpi::cutsNoMoreTextThanAtScaleOne_data() {
    QTest::addColumn<QString>("name");

    QTest::newRow("Label1, Till") << "Label1";
    QTest::newRow("Label2, the range") << "Label2";
    QTest::newRow("Command1, Start") << "Command1";
}

void TestHighDpi::cutsNoMoreTextThanAtScaleOne() {
    QFETCH(QString, name);

    ShownWindow shown;
    QWidget* control = shown.Control<QWidget>(name);
    // The same control drawn with one device pixel to each unit is how it
    // looks at scale 1.
    const qreal atScaleOne = HiddenTextWidth(control, 1);
    const qreal atScale = HiddenTextWidth(control, control->devicePixelRatio());
    QVERIFY2(
        atScale <= atScaleOne + GlyphEdgeSlack,
        qPrintable(
            QStringLiteral("%1 px cut at scale 2, %2 px at scale 1").arg(atScale).arg(atScaleOne)));
}

QTEST_MAIN(TestHighDpi)
#include "test_high_dpi.moc"
