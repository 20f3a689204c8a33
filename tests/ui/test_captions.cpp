// Every fixed text of the window is read whole: each caption inside its own
// box with a pixel to spare, and the largest limit inside the text box with
// nothing scrolled away. CTest runs this at several scale factors, and once
// with a font configuration that holds the DejaVu fonts alone, as a fresh
// system has them.

#include "shown_window.h"
#include "toolkit_services.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

namespace {

constexpr char LargestLimit[] = "2147483647";
// The smallest font that still reads well: 7 points at 96 dots per inch.
constexpr int SmallestPixelSize = 9;

// The width that the text inks or advances, whichever reaches further, from
// its left bearing on.
qreal TextWidth(const QFontMetricsF& metrics, const QString& text) {
    const QRectF ink = metrics.boundingRect(text);
    return std::max(metrics.horizontalAdvance(text), ink.right()) - std::min(qreal(0), ink.left());
}

// The box that a control draws its caption in.
QRect CaptionBox(QWidget* control) {
    if (qobject_cast<QPushButton*>(control)) {
        const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        return control->rect().adjusted(frame, frame, -frame, -frame);
    }
    return control->contentsRect();
}

QImage Render(QWidget* widget) {
    QImage image(widget->size() * widget->devicePixelRatio(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(widget->devicePixelRatio());
    widget->render(&image);
    return image;
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void showsCaptionWhole_data();
    void showsCaptionWhole();
    void showsMenuItemWhole_data();
    void showsMenuItemWhole();
    void showsLargestLimitWhole();
    void keepsFontLegible_data();
    void keepsFontLegible();
    void sizesMessageBoxToItsText();
};

void TestCaptions::initTestCase() {
    ShownWindow shown;
    const QFontInfo font(shown.window.font());
    qInfo("scale %s, window font %s at %d px", qgetenv("QT_SCALE_FACTOR").constData(),
          qPrintable(font.family()), font.pixelSize());
}

void TestCaptions::showsCaptionWhole_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1") << "Label1"
                            << "Till";
    QTest::newRow("Label2") << "Label2"
                            << "2 to 2147483647";
    QTest::newRow("Command1") << "Command1"
                              << "Start";
}

void TestCaptions::showsCaptionWhole() {
    QFETCH(QString, name);
    QFETCH(QString, text);

    ShownWindow shown;
    QWidget* control = shown.Control(name);
    const QString caption = qobject_cast<QLabel*>(control)
                                ? qobject_cast<QLabel*>(control)->text()
                                : qobject_cast<QPushButton*>(control)->text();
    QCOMPARE(caption, text);
    const QFontMetricsF metrics(control->font());
    const QRect box = CaptionBox(control);
    const qreal width = TextWidth(metrics, text);
    qInfo("%s: %.2f x %.2f px of text in %d x %d", qPrintable(name), width, metrics.height(),
          box.width(), box.height());
    QVERIFY2(width + 1 <= box.width(),
             qPrintable(
                 QStringLiteral("%1 px of text in a box %2 px wide").arg(width).arg(box.width())));
    QVERIFY2(metrics.height() + 1 <= box.height(),
             qPrintable(QStringLiteral("a line %1 px high in a box %2 px high")
                            .arg(metrics.height())
                            .arg(box.height())));
}

void TestCaptions::showsMenuItemWhole_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Save") << "Save"
                          << "Save";
    QTest::newRow("Endkey") << "Endkey"
                            << "End";
}

void TestCaptions::showsMenuItemWhole() {
    QFETCH(QString, name);
    QFETCH(QString, text);

    ShownWindow shown;
    QMenuBar* menu = shown.window.menuBar();
    QAction* item = shown.window.findChild<QAction*>(name);
    QVERIFY(item);
    QCOMPARE(item->text(), text);
    const QRect box = menu->actionGeometry(item);
    QVERIFY(menu->rect().contains(box));
    const QFontMetricsF metrics(menu->font());
    QVERIFY(TextWidth(metrics, text) + 1 <= box.width());
    QVERIFY(metrics.height() + 1 <= box.height());
}

void TestCaptions::showsLargestLimitWhole() {
    ShownWindow shown;
    auto* text1 = shown.Control<QLineEdit>("Text1");
    // Without the focus the box draws no cursor, so the two pictures differ
    // only if moving the cursor scrolled the text.
    shown.Control("Command1")->setFocus();
    text1->setText(QString::fromLatin1(LargestLimit));
    text1->end(false);
    const QImage atEnd = Render(text1);
    text1->home(false);
    const QImage atStart = Render(text1);
    QVERIFY2(atEnd == atStart, "the ten digits do not fit: the box scrolls");
    // And the digits are all there to see: the box holds more ink than with
    // one digit fewer.
    text1->setText(QString::fromLatin1(LargestLimit).mid(1));
    QVERIFY(Render(text1) != atStart);
}

void TestCaptions::keepsFontLegible_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"Text1", "Label1", "Label2", "Command1", "List1"})
        QTest::newRow(name) << name;
}

void TestCaptions::keepsFontLegible() {
    QFETCH(QString, name);

    ShownWindow shown;
    QVERIFY(QFontInfo(shown.Control(name)->font()).pixelSize() >= SmallestPixelSize);
    QVERIFY(QFontInfo(shown.window.menuBar()->font()).pixelSize() >= SmallestPixelSize);
}

void TestCaptions::sizesMessageBoxToItsText() {
    ShownWindow shown;
    primora::QtServices services(&shown.window);
    const QString prompt = QStringLiteral("Finished!\r\nPC could find 105097565 of prime number.");
    QString shownText;
    QSize needed;
    QSize room;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (auto* label : box->findChildren<QLabel*>()) {
            if (!label->text().contains(QStringLiteral("PC could find")))
                continue;
            shownText = label->text();
            room = label->contentsRect().size();
            // A narrow screen makes the box wrap its lines, never cut them.
            const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
            needed =
                QFontMetrics(label->font())
                    .boundingRect(QRect(QPoint(), QSize(room.width(), INT_MAX)), flags, shownText)
                    .size();
        }
        box->accept();
    });
    services.MessageBox(prompt, primora::MessageIcon::Information, {});
    QCOMPARE(shownText, QStringLiteral("Finished!\nPC could find 105097565 of prime number."));
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("%1 x %2 px of text in %3 x %4")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));
}

QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
