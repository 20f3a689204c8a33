// The Save command through the window: the bytes it writes, and what the box
// says when a save fails, with the fault caused for real.

#include "form1.h"
#include "list_file_faults.h"
#include "recording_services.h"
#include "sieve.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using faults::Placement;
using primora::Form1;
using primora::MessageIcon;

namespace {

const QByteArray PrimesTo10 = "2\r\n3\r\n5\r\n7\r\n";
const QByteArray PrimesTo100 =
    "2\r\n3\r\n5\r\n7\r\n11\r\n13\r\n17\r\n19\r\n23\r\n29\r\n31\r\n37\r\n41\r\n"
    "43\r\n47\r\n53\r\n59\r\n61\r\n67\r\n71\r\n73\r\n79\r\n83\r\n89\r\n97\r\n";

// Big enough for the primes to 1000, too small for those to 100,000.
constexpr qint64 SmallDiskBytes = 64 * 1024;
constexpr char FieldEnd = '\x1f';

QByteArray LinesOfPrimesTo(std::uint32_t limit) {
    QByteArray bytes;
    for (const std::uint32_t prime : SievePrimes(limit))
        bytes += QByteArray::number(prime) + "\r\n";
    return bytes;
}

// The window, in a fresh working directory of its own, on a small disk of its
// own when given a size.
struct SavingWindow {
    explicit SavingWindow(qint64 diskBytes = 0) : scratch(diskBytes), window(&services) {
        window.show();
    }

    void Start(const QString& limit) {
        window.findChild<QLineEdit*>("Text1")->setText(limit);
        window.findChild<QPushButton*>("Command1")->click();
    }
    void Save() { window.findChild<QAction*>("Save")->trigger(); }
    QByteArray Saved() const { return faults::ReadBytes(scratch.FilePath("recoad.txt")); }

    // Saves in a forked child under `setup`, so that its file size limit and
    // user stay out of the test, and records here the boxes shown there.
    int SaveInChild(const faults::ChildSetup& setup) {
        const faults::ChildRun run = faults::RunInChild(setup, [this] {
            Save();
            QByteArray report;
            for (const RecordedBox& box : services.boxes)
                report += QByteArray::number(static_cast<int>(box.icon)) + FieldEnd +
                          box.title.toUtf8() + FieldEnd + box.prompt.toUtf8() + FieldEnd;
            return report;
        });
        const QList<QByteArray> fields = run.report.split(FieldEnd);
        for (qsizetype at = 0; at + 2 < fields.size(); at += 3)
            services.boxes.push_back({QString::fromUtf8(fields[at + 2]),
                                      static_cast<MessageIcon>(fields[at].toInt()),
                                      QString::fromUtf8(fields[at + 1])});
        return run.exitCode;
    }

    faults::ScratchDir scratch;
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
    void failedSaveInPlaceSaysWhatIsLeft_data();
    void failedSaveInPlaceSaysWhatIsLeft();
    void savingKeepsReadOnlyMode();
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
    QVERIFY(faults::WriteBytes(saving.scratch.FilePath("recoad.txt"), PrimesTo100 + PrimesTo100));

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
    QVERIFY(QDir(saving.scratch.Path()).mkdir("recoad.txt"));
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
    QCOMPARE(QDir(saving.scratch.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"recoad.txt"});
}

void TestSaveList::failedSaveInPlaceSaysWhatIsLeft_data() {
    QTest::addColumn<Placement>("placement");
    QTest::addColumn<qint64>("diskBytes"); // 0 for the disk that holds the temporary directories
    QTest::addColumn<rlim_t>("sizeLimit");
    QTest::addColumn<QString>("limit"); // started before Save
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("left"); // in the list file afterwards

    // The old file holds the primes to 1000; those to 100,000 do not fit.
    const QByteArray previous = LinesOfPrimesTo(1000);
    const QString noSpace = "The list could not be saved to recoad.txt: No space left on device";
    QTest::newRow("read-only directory, small disk fills")
        << Placement::ReadOnlyDirectory << SmallDiskBytes << RLIM_INFINITY << "100000" << noSpace
        << previous;
    QTest::newRow("link into a read-only directory, small disk fills")
        << Placement::LinkIntoReadOnlyDirectory << SmallDiskBytes << RLIM_INFINITY << "100000"
        << noSpace << previous;
    // Shorter than the old file, the new list needs no space reserved, and
    // the limit strikes once 50 of the old bytes are overwritten.
    QTest::newRow("read-only directory, stops partway")
        << Placement::ReadOnlyDirectory << qint64{0} << rlim_t{50} << "100"
        << "Saving stopped partway: File too large\n"
           "recoad.txt is now incomplete, and the list it held before is lost."
        << PrimesTo100.left(50);
}

void TestSaveList::failedSaveInPlaceSaysWhatIsLeft() {
    QFETCH(Placement, placement);
    QFETCH(qint64, diskBytes);
    QFETCH(rlim_t, sizeLimit);
    QFETCH(QString, limit);
    QFETCH(QString, prompt);
    QFETCH(QByteArray, left);
    SavingWindow saving(diskBytes);
    if (saving.scratch.MountFailed())
        SKIP_UNLESS_CI("needs root to mount a small file system");
    QVERIFY(saving.scratch.Entered());
    const QString file = faults::PlaceListFile(saving.scratch, placement, LinesOfPrimesTo(1000));
    QVERIFY(!file.isEmpty());
    saving.Start(limit);
    saving.services.boxes.clear();

    const int exitCode = saving.SaveInChild({.fileSizeLimit = sizeLimit, .dropRoot = true});

    if (exitCode == faults::ChildCannotDropRoot)
        SKIP_UNLESS_CI("cannot switch to an unprivileged user here");
    QCOMPARE(exitCode, 0);
    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QCOMPARE(box.prompt, prompt);
    QCOMPARE(box.icon, MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    const QByteArray bytes = faults::ReadBytes(file);
    QCOMPARE(bytes.size(), left.size());
    QCOMPARE(bytes, left);
}

void TestSaveList::savingKeepsReadOnlyMode() {
    if (::geteuid() != 0)
        SKIP_UNLESS_CI("only root may replace a read-only file");
    SavingWindow saving;
    const QString file = saving.scratch.FilePath("recoad.txt");
    QVERIFY(faults::WriteBytes(file, PrimesTo100));
    QVERIFY(::chmod(QFile::encodeName(file), 0444) == 0);
    saving.Start("10");
    saving.services.boxes.clear();

    saving.Save();

    QCOMPARE(saving.services.boxes.size(), 1u);
    QCOMPARE(saving.services.boxes.front().prompt, QStringLiteral("Saved"));
    QCOMPARE(saving.Saved(), PrimesTo10);
    struct stat status {};
    QVERIFY(::stat(QFile::encodeName(file), &status) == 0);
    QCOMPARE(status.st_mode & 07777, mode_t{0444});
}

QTEST_MAIN(TestSaveList)
#include "test_save_list.moc"
