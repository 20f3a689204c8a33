#include "form1.h"
#include "recording_services.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using primora::Form1;
using primora::MessageIcon;

namespace {

const QByteArray PrimesTo10 = "2\r\n3\r\n5\r\n7\r\n";
const QByteArray PrimesTo100 =
    "2\r\n3\r\n5\r\n7\r\n11\r\n13\r\n17\r\n19\r\n23\r\n29\r\n31\r\n37\r\n41\r\n"
    "43\r\n47\r\n53\r\n59\r\n61\r\n67\r\n71\r\n73\r\n79\r\n83\r\n89\r\n97\r\n";

// The window, in a fresh working directory of its own.
struct SavingWindow {
    SavingWindow() : window(&services) {
        QDir::setCurrent(workDir.path());
        window.show();
    }
    ~SavingWindow() { QDir::setCurrent(previousDir); }

    void Start(const QString& limit) {
        window.findChild<QLineEdit*>("Text1")->setText(limit);
        window.findChild<QPushButton*>("Command1")->click();
    }
    void Save() { window.findChild<QAction*>("Save")->trigger(); }
    QByteArray Saved() const {
        QFile file(workDir.filePath("recoad.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    QString previousDir = QDir::currentPath();
    QTemporaryDir workDir;
    RecordingServices services;
    Form1 window;
};

} // namespace

class TestSaveList : public QObject {
    Q_OBJECT

  private slots:
    void savesListExactly_data();
    void savesListExactly();
    void savesPastSixteenBits_data();
    void savesPastSixteenBits();
    void savingTwiceGivesSameFile();
    void failedSaveSaysWhy();
};

void TestSaveList::savesListExactly_data() {
    QTest::addColumn<QStringList>("starts"); // limits started before Save
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("before any Start") << QStringList{} << QByteArray();
    QTest::newRow("2") << QStringList{"2"} << QByteArray("2\r\n");
    QTest::newRow("10") << QStringList{"10"} << PrimesTo10;
    QTest::newRow("100") << QStringList{"100"} << PrimesTo100;
    QTest::newRow("10 after 100") << QStringList{"100", "10"} << PrimesTo10;
    QTest::newRow("after a rejected limit") << QStringList{"10", "1"} << PrimesTo10;
}

void TestSaveList::savesListExactly() {
    QFETCH(QStringList, starts);
    QFETCH(QByteArray, bytes);

    SavingWindow saving;
    // A longer file from before must give way entirely.
    QFile old(saving.workDir.filePath("recoad.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(PrimesTo100 + PrimesTo100);
    old.close();

    for (const QString& limit : starts)
        saving.Start(limit);
    saving.services.boxes.clear();
    saving.Save();
    QCOMPARE(saving.Saved(), bytes);
    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QCOMPARE(box.prompt, QStringLiteral("Saved"));
    QCOMPARE(box.icon, MessageIcon::Information);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    // Saving reads the list and changes nothing in the window.
    QCOMPARE(saving.window.Primes().Count(), bytes.count('\n'));
}

void TestSaveList::savesPastSixteenBits_data() {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("lines");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("lastLine");

    // Sizes from the published counts of primes with each number of digits.
    QTest::newRow("32,767th prime")
        << "386083" << 32'767 << qint64(251'118) << QByteArray("386083\r\n");
    QTest::newRow("400000") << "400000" << 33'860 << qint64(259'862) << QByteArray("399989\r\n");
}

void TestSaveList::savesPastSixteenBits() {
    QFETCH(QString, limit);
    QFETCH(int, lines);
    QFETCH(qint64, size);
    QFETCH(QByteArray, lastLine);

    SavingWindow saving;
    saving.Start(limit);
    saving.Save();
    const QByteArray saved = saving.Saved();
    QCOMPARE(saved.size(), size);
    QCOMPARE(saved.count("\r\n"), lines);
    QVERIFY(saved.startsWith("2\r\n3\r\n5\r\n"));
    QVERIFY(saved.endsWith(lastLine));
}

void TestSaveList::savingTwiceGivesSameFile() {
    SavingWindow saving;
    saving.Start("1000");
    saving.Save();
    const QByteArray first = saving.Saved();
    saving.Save();
    QCOMPARE(saving.Saved(), first);
    QCOMPARE(first.count('\n'), 168);
    QCOMPARE(saving.services.boxes.back().prompt, QStringLiteral("Saved"));
}

void TestSaveList::failedSaveSaysWhy() {
    SavingWindow saving;
    saving.Start("10");
    QVERIFY(QDir(saving.workDir.path()).mkdir("recoad.txt"));
    saving.services.boxes.clear();
    saving.Save();
    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QVERIFY2(box.prompt.startsWith(QStringLiteral("The list could not be saved to recoad.txt: ")),
             qPrintable(box.prompt));
    QVERIFY(box.prompt.size() >
            QStringLiteral("The list could not be saved to recoad.txt: ").size());
    QCOMPARE(box.icon, MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    QCOMPARE(QDir(saving.workDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"recoad.txt"});
}

QTEST_MAIN(TestSaveList)
#include "test_save_list.moc"
