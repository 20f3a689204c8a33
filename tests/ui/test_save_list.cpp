// The Save command: the words of its box for each thing that the list file
// writer reports, and, through the window, that it saves the list the window
// holds and that the window goes on after a failed save. What the writer does
// to the file on each fault is the writer's own tests' concern.

#include "form1.h"
#include "list_file.h"
#include "list_file_faults.h"
#include "recording_services.h"
#include "save_list.h"
#include "sieve.h"

#include <QAction>
#include <QDataStream>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

using faults::Placement;
using primora::Form1;
using primora::ListFileOutcome;
using primora::ListFileResult;
using primora::MessageIcon;

namespace {

const QByteArray PrimesTo10 = "2\r\n3\r\n5\r\n7\r\n";

QByteArray LinesOfPrimesTo(std::uint32_t limit) {
    QByteArray bytes;
    for (const std::uint32_t prime : SievePrimes(limit))
        bytes += QByteArray::number(prime) + "\r\n";
    return bytes;
}

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
QString NotSaved(int error) {
    return "The list could not be saved to recoad.txt: " + Reason(error);
}

// The window, in a fresh working directory of its own.
struct SavingWindow {
    SavingWindow() : window(&services) { window.show(); }

    void Start(const QString& limit) {
        window.findChild<QLineEdit*>("Text1")->setText(limit);
        window.findChild<QPushButton*>("Command1")->click();
    }
    void Save() { window.findChild<QAction*>("Save")->trigger(); }
    QByteArray Saved() const { return faults::ReadBytes(scratch.FilePath("recoad.txt")); }

    // Saves in a forked child under `setup`, so that its limit stays out of
    // the test, and runs `afterwards` there. Records here the boxes shown
    // there, and the list file's bytes right after the save.
    faults::ChildRun SaveInChild(const faults::ChildSetup& setup,
                                 const std::function<void()>& afterwards) {
        const faults::ChildRun run = faults::RunInChild(setup, [&] {
            Save();
            const QByteArray saved = Saved();
            afterwards();
            QByteArray report;
            QDataStream out(&report, QIODevice::WriteOnly);
            out << static_cast<qint64>(services.boxes.size());
            for (const RecordedBox& box : services.boxes)
                out << box.prompt << static_cast<int>(box.icon) << box.title;
            out << saved;
            return report;
        });
        if (run.exitCode != 0)
            return run;
        QDataStream in(run.report);
        qint64 boxes = 0;
        in >> boxes;
        for (qint64 at = 0; at < boxes; ++at) {
            RecordedBox box;
            int icon = 0;
            in >> box.prompt >> icon >> box.title;
            box.icon = static_cast<MessageIcon>(icon);
            services.boxes.push_back(box);
        }
        in >> savedInChild;
        return run;
    }

    faults::ScratchDir scratch;
    RecordingServices services;
    Form1 window;
    QByteArray savedInChild; // the list file's bytes right after the child's save
};

} // namespace

class TestSaveList : public QObject {
    Q_OBJECT

  private slots:
    void saysWhatBecameOfTheFile_data();
    void saysWhatBecameOfTheFile();
    void savesTheWindowsList_data();
    void savesTheWindowsList();
    void goesOnAfterFileSizeLimit();
};

void TestSaveList::saysWhatBecameOfTheFile_data() {
    QTest::addColumn<ListFileOutcome>("outcome");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("prompt");

    QTest::newRow("saved") << ListFileOutcome::Saved << 0 << "Saved";
    QTest::newRow("not saved: EISDIR") << ListFileOutcome::NotSaved << EISDIR << NotSaved(EISDIR);
    QTest::newRow("not saved: ENOSPC") << ListFileOutcome::NotSaved << ENOSPC << NotSaved(ENOSPC);
    // The system's reason, EACCES, EINVAL or ENXIO, would not say why.
    QTest::newRow("link refused")
        << ListFileOutcome::LinkRefused << EACCES
        << "The list could not be saved to recoad.txt: it is another user's symbolic link in a "
           "folder that everyone may write to";
    QTest::newRow("no reader") << ListFileOutcome::NoReader << ENXIO
                               << "The list could not be saved to recoad.txt: it is a pipe that "
                                  "nothing reads from (" +
                                      Reason(ENXIO) + ")";
    QTest::newRow("block device")
        << ListFileOutcome::BlockDeviceRefused << EINVAL
        << "The list could not be saved to recoad.txt: it is a block device, not a file";
    QTest::newRow("socket") << ListFileOutcome::SocketRefused << ENXIO
                            << "The list could not be saved to recoad.txt: it is a socket, "
                               "not a file";
    QTest::newRow("incomplete: EFBIG")
        << ListFileOutcome::Incomplete << EFBIG
        << "Saving stopped partway: " + Reason(EFBIG) +
               "\nrecoad.txt is now incomplete, and the list it held before is lost.";
    QTest::newRow("unconfirmed: EIO")
        << ListFileOutcome::Unconfirmed << EIO
        << "The list may not have been saved to recoad.txt: " + Reason(EIO) +
               "\nSave again to be sure; the list the file held before is lost.";
}

void TestSaveList::saysWhatBecameOfTheFile() {
    QFETCH(ListFileOutcome, outcome);
    QFETCH(int, error);
    QFETCH(QString, prompt);
    RecordingServices services;

    primora::ShowSaveResult(ListFileResult{outcome, error}, services);

    QCOMPARE(services.boxes.size(), 1u);
    const RecordedBox& box = services.boxes.front();
    QCOMPARE(box.prompt, prompt);
    QCOMPARE(box.icon, outcome == ListFileOutcome::Saved ? MessageIcon::Information
                                                         : MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    QCOMPARE(services.beeps, 0);
}

void TestSaveList::savesTheWindowsList_data() {
    QTest::addColumn<QStringList>("starts"); // limits started before Save
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("before any Start") << QStringList{} << QByteArray();
    QTest::newRow("10 after 100") << QStringList{"100", "10"} << PrimesTo10;
    QTest::newRow("after a rejected limit") << QStringList{"10", "1"} << PrimesTo10;
    // Past what a 16-bit count of lines could hold.
    QTest::newRow("the 32,767th prime") << QStringList{"386083"} << LinesOfPrimesTo(386'083);
    QTest::newRow("400000") << QStringList{"400000"} << LinesOfPrimesTo(400'000);
}

void TestSaveList::savesTheWindowsList() {
    QFETCH(QStringList, starts);
    QFETCH(QByteArray, bytes);
    SavingWindow saving;
    QVERIFY(saving.scratch.Entered());
    for (const QString& limit : starts)
        saving.Start(limit);
    saving.services.boxes.clear();

    saving.Save();

    const QByteArray saved = saving.Saved();
    QCOMPARE(saved.size(), bytes.size());
    QVERIFY(saved == bytes);
    QCOMPARE(saving.services.boxes.size(), 1u);
    QCOMPARE(saving.services.boxes.front().prompt, QStringLiteral("Saved"));
    // Saving reads the list and changes nothing in the window.
    QCOMPARE(saving.window.Primes().Count(), bytes.count('\n'));
}

void TestSaveList::goesOnAfterFileSizeLimit() {
    SavingWindow saving;
    QVERIFY(saving.scratch.Entered());
    const QByteArray previous = LinesOfPrimesTo(1000);
    QVERIFY(
        !faults::PlaceListFile(saving.scratch, Placement::WritableDirectory, previous).isEmpty());
    // 65,718 bytes.
    saving.Start("100000");
    saving.services.boxes.clear();

    // As under `ulimit -f 16`. Then the window goes on: a new search, whose
    // list fits.
    const faults::ChildRun run = saving.SaveInChild({.fileSizeLimit = 16 * 1024}, [&saving] {
        saving.Start("10");
        saving.Save();
    });

    REQUIRE_CHILD_REPORT(run);
    QCOMPARE(saving.savedInChild, previous);
    QCOMPARE(saving.services.boxes.size(), 3u);
    QCOMPARE(saving.services.boxes[0].prompt, NotSaved(EFBIG));
    QCOMPARE(saving.services.boxes[1].prompt, "Finished!\r\nPC could find 4 of prime number.");
    QCOMPARE(saving.services.boxes[2].prompt, QStringLiteral("Saved"));
    QCOMPARE(saving.Saved(), PrimesTo10);
}

QTEST_MAIN(TestSaveList)
#include "test_save_list.moc"
