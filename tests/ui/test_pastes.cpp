/*
 * Pastes text from the application's clipboard into the Text1 box and checks what a click on
 * Command1 makes of it. The data function pairs each text with the prime count expected
 * afterwards, and each row gets a window of its own. That window first runs once with "10", so a
 * refused paste shows as the four primes of that run still being listed.
 */
#include "form1.h"
#include "shown_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

using primora::Form1;

namespace {

QString RandomUnicode(qsizetype units) {
    QString text;
    text.reserve(units);
    QRandomGenerator random(20261220);
    // A code point above 0xFFFF adds two units, so the text can end one unit longer than asked.
    // Surrogates are no characters by themselves and are drawn again, as is zero.
    while (text.size() < units) {
        const char32_t code = random.bounded(0x110000u);
        if ((code >= 0xD800 && code <= 0xDFFF) || code == 0)
            continue;
        text += QString::fromUcs4(&code, 1);
    }
    return text;
}

} // namespace

// Pasting is not typing: whatever arrives in the limit box is judged by the
// limit check when Start is clicked, however large or strange it is.
class TestPastes : public QObject {
    Q_OBJECT

  private slots:
    void judgesPastedText_data();
    void judgesPastedText();
};

void TestPastes::judgesPastedText_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("count"); // primes listed afterwards; 4 means the list kept its entries

    QTest::newRow("ten million digits") << QString(10'000'000, QLatin1Char('9')) << 4;
    QTest::newRow("1 MB of random Unicode") << RandomUnicode(512 * 1024) << 4;
    QTest::newRow("line with trailing newline") << "100\n" << 25;
    QTest::newRow("nan") << "nan" << 4;
    QTest::newRow("inf") << "inf" << 4;
    QTest::newRow("-0") << "-0" << 4;
    QTest::newRow("1e400") << "1e400" << 4;
    QTest::newRow("0x10") << "0x10" << 4;
    QTest::newRow("Arabic-Indic three") << QString(QChar(0x0663)) << 4;
    QTest::newRow("full-width two") << QString(QChar(0xFF12)) << 4;
    QTest::newRow("exponent") << "1e2" << 25;
}

void TestPastes::judgesPastedText() {
    QFETCH(QString, pasted);
    QFETCH(int, count);

    ShownWindow shown;
    auto* textBox = shown.Control<QLineEdit>("Text1");
    auto* start = shown.Control<QPushButton>("Command1");
    textBox->setText("10");
    start->click();

    textBox->selectAll();
    QApplication::clipboard()->setText(pasted);
    textBox->paste();
    // QLineEdit cuts text at 32,767 characters unless told otherwise, so a shortened paste fails
    // here, before the click.
    QCOMPARE(textBox->text().size(), pasted.size());
    start->click();
    QCOMPARE(shown.window.Primes().Count(), count);
    QCOMPARE(shown.services.boxes.size(), 2u);
    // A new list of 25 comes with an untitled box, a kept list of 4 with a titled one.
    QCOMPARE(shown.services.boxes.back().title.isEmpty(), count != 4);
    QCOMPARE(shown.services.beeps, 0);
}

QTEST_MAIN(TestPastes)
#include "test_pastes.moc"
