// The Save command through the window: the bytes it writes, and what the box
// says when a save fails and what is left of the file, with the fault caused
// for real or injected at the system-call boundary.

#include "form1.h"
#include "list_file_faults.h"
#include "recording_services.h"
#include "sieve.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using faults::InjectedFault;
using faults::Placement;
using faults::Target;
using primora::Form1;
using primora::MessageIcon;

using Faults = std::vector<InjectedFault>;
Q_DECLARE_METATYPE(Faults)

namespace {

const QByteArray PrimesTo10 = "2\r\n3\r\n5\r\n7\r\n";
const QByteArray PrimesTo100 =
    "2\r\n3\r\n5\r\n7\r\n11\r\n13\r\n17\r\n19\r\n23\r\n29\r\n31\r\n37\r\n41\r\n"
    "43\r\n47\r\n53\r\n59\r\n61\r\n67\r\n71\r\n73\r\n79\r\n83\r\n89\r\n97\r\n";

// Big enough for the primes to 1000, too small for those to 100,000.
constexpr qint64 SmallDiskBytes = 64 * 1024;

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
QString Incomplete(int error) {
    return "Saving stopped partway: " + Reason(error) +
           "\nrecoad.txt is now incomplete, and the list it held before is lost.";
}
QString Unconfirmed(int error) {
    return "The list may not have been saved to recoad.txt: " + Reason(error) +
           "\nSave again to be sure; the list the file held before is lost.";
}

// What a failed save leaves in the list file.
enum class Left {
    Previous,            // the old list, byte for byte
    NewList,             // the whole new list
    PrefixOfNewList,     // the first bytes of the new list, and nothing else
    NewListOverPrevious, // the new list, then what follows it in the old one
    NoFile,
};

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

    // Saves in a forked child under `setup`, so that its limit, user and
    // faults stay out of the test, and runs `afterwards` there. Records here
    // the boxes shown there, and the list file's bytes right after the save.
    faults::ChildRun SaveInChild(const faults::ChildSetup& setup,
                                 const std::function<void()>& afterwards = {}) {
        const faults::ChildRun run = faults::RunInChild(setup, [&] {
            Save();
            const QByteArray saved = Saved();
            if (afterwards)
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

InjectedFault Fail(const std::vector<long>& calls, int error, Target target = Target::Any,
                   int only = 0) {
    return {calls, error, target, only};
}

// What the list file's name ends on, made in the test's own folder: never the
// machine's own devices, which a faulty save would replace.
enum class Node {
    LinkToFullDevice,
    LinkToNullDevice,
    PipeWithReader,
    PipeWithoutReader,
    PipeWithoutReaderInReadOnlyFolder,
    BlockDevice,
    Socket,
    LinkLoop,
};

// Reads a named pipe on a thread of its own until its writer closes it, or
// for at most ten seconds. Opened before the save, so that a reader is there.
class PipeReader final {
  public:
    explicit PipeReader(const QString& path)
        : fd_(::open(QFile::encodeName(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ >= 0)
            thread_ = std::thread([this] { Drain(); });
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { Got(); }

    bool Open() const { return fd_ >= 0; }
    // Waits for the writer to close the pipe.
    QByteArray Got() {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        return got_;
    }

  private:
    void Drain() {
        constexpr int WaitMilliseconds = 10'000;
        char buffer[4096];
        // Until a writer has come, the pipe shows no hang-up, only its data.
        for (pollfd ready{fd_, POLLIN, 0}; ::poll(&ready, 1, WaitMilliseconds) > 0;) {
            const ssize_t read = ::read(fd_, buffer, sizeof buffer);
            if (read > 0)
                got_.append(buffer, read);
            else if (read == 0 || (errno != EAGAIN && errno != EINTR))
                return;
        }
    }

    int fd_ = -1;
    std::thread thread_;
    QByteArray got_;
};

// Makes a device node at `path`; else says why it cannot be made or used.
std::optional<faults::Unavailable> MakeDevice(const QString& path, mode_t type, dev_t device) {
    if (::mknod(QFile::encodeName(path), type | 0666, device) != 0)
        return faults::Unavailable{true, "mknod is not allowed here: " + Reason(errno)};
    struct statvfs fileSystem {};
    if (::statvfs(QFile::encodeName(path), &fileSystem) == 0 && (fileSystem.f_flag & ST_NODEV))
        return faults::Unavailable{true,
                                   "the temporary folder's file system is mounted nodev, so no "
                                   "device in it can be opened"};
    return std::nullopt;
}

} // namespace

class TestSaveList : public QObject {
    Q_OBJECT

  private slots:
    void savesListExactly_data();
    void savesListExactly();
    void savesPastSixteenBits_data();
    void savesPastSixteenBits();
    void savingTwiceGivesSameFile();
    void failedSaveSaysWhy_data();
    void failedSaveSaysWhy();
    void failedSaveInPlaceSaysWhatIsLeft_data();
    void failedSaveInPlaceSaysWhatIsLeft();
    void survivesFileSizeLimit();
    void saysWhatEachSystemCallFailureLeaves_data();
    void saysWhatEachSystemCallFailureLeaves();
    void savingKeepsReadOnlyMode();
    void writesIntoDevicesAndPipesOnly_data();
    void writesIntoDevicesAndPipesOnly();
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

void TestSaveList::failedSaveSaysWhy_data() {
    QTest::addColumn<bool>("plantedLink"); // else a directory in the way
    QTest::addColumn<QString>("prompt");

    QTest::newRow("directory in the way") << false << NotSaved(EISDIR);
    // In a sticky directory that every user may write, as /tmp.
    QTest::newRow("another user's link in a shared folder")
        << true
        << "The list could not be saved to recoad.txt: it is another user's symbolic link in a "
           "folder that everyone may write to";
}

void TestSaveList::failedSaveSaysWhy() {
    QFETCH(bool, plantedLink);
    QFETCH(QString, prompt);
    SavingWindow saving;
    QVERIFY(saving.scratch.Entered());
    saving.Start("10");
    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath("kept.txt");
    const QString listFile = saving.scratch.FilePath("recoad.txt");
    if (plantedLink) {
        QVERIFY(faults::WriteBytes(target, PrimesTo100));
        QVERIFY(QFile::link(target, listFile));
        if (const auto why =
                faults::GiveAway(listFile, faults::OtherUserId, faults::KeepGroup, "the link"))
            SKIP_UNAVAILABLE(*why);
        QVERIFY(::chmod(QFile::encodeName(saving.scratch.Path()), 01777) == 0);
    } else {
        QVERIFY(QDir(saving.scratch.Path()).mkdir("recoad.txt"));
    }
    saving.services.boxes.clear();

    saving.Save();

    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QCOMPARE(box.prompt, prompt);
    QCOMPARE(box.icon, MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    QCOMPARE(QDir(saving.scratch.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"recoad.txt"});
    if (plantedLink) {
        QCOMPARE(faults::ReadBytes(target), PrimesTo100);
        QCOMPARE(QFileInfo(listFile).symLinkTarget(), target);
    }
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
    if (saving.scratch.MountFailure())
        SKIP_UNAVAILABLE(*saving.scratch.MountFailure());
    QVERIFY(saving.scratch.Entered());
    const QString file = faults::PlaceListFile(saving.scratch, placement, LinesOfPrimesTo(1000));
    QVERIFY(!file.isEmpty());
    saving.Start(limit);
    saving.services.boxes.clear();

    const faults::ChildRun run =
        saving.SaveInChild({.fileSizeLimit = sizeLimit, .unprivileged = true});

    REQUIRE_CHILD_REPORT(run);
    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QCOMPARE(box.prompt, prompt);
    QCOMPARE(box.icon, MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    const QByteArray bytes = faults::ReadBytes(file);
    QCOMPARE(bytes.size(), left.size());
    QCOMPARE(bytes, left);
}

void TestSaveList::survivesFileSizeLimit() {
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
    const RecordedBox& failed = saving.services.boxes[0];
    QCOMPARE(failed.prompt, NotSaved(EFBIG));
    QCOMPARE(failed.icon, MessageIcon::Exclamation);
    QCOMPARE(failed.title, QStringLiteral("Prime number"));
    QCOMPARE(saving.services.boxes[1].prompt, "Finished!\r\nPC could find 4 of prime number.");
    QCOMPARE(saving.services.boxes[2].prompt, QStringLiteral("Saved"));
    QCOMPARE(saving.Saved(), PrimesTo10);
}

void TestSaveList::saysWhatEachSystemCallFailureLeaves_data() {
    QTest::addColumn<Placement>("placement");
    QTest::addColumn<int>("previousLimit"); // the old file holds the primes to this
    QTest::addColumn<QString>("limit");     // started before Save
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<Left>("left");

    using faults::CloseCalls;
    using faults::LinkCalls;
    using faults::OpenCalls;
    using faults::RenameCalls;
    using faults::ReserveCalls;
    using faults::SyncCalls;
    using faults::TruncateCalls;
    using faults::WriteCalls;
    const Placement beside = Placement::WritableDirectory;
    const Placement inPlace = Placement::ReadOnlyDirectory;
    const QString saved = "Saved";
    // 811 bytes, in one block of a file system; 7,177 bytes, in two; 65,718
    // bytes; 96 bytes; and 1,250,881 bytes, more than one write of any
    // sensible writer.
    const int oneBlock = 1000;
    const int twoBlocks = 10'000;
    const QString longer = "100000";
    const QString shorter = "100";
    const QString manyChunks = "2000000";
    const QString twoBlocksNew = "10000";

    // Beside the old file: nothing is lost, whatever fails.
    QTest::newRow("write: EIO") << beside << oneBlock << twoBlocksNew
                                << Faults{Fail(WriteCalls, EIO, Target::File)} << NotSaved(EIO)
                                << Left::Previous;
    QTest::newRow("write: ENOSPC")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(WriteCalls, ENOSPC, Target::File)}
        << NotSaved(ENOSPC) << Left::Previous;
    QTest::newRow("write: EDQUOT")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(WriteCalls, EDQUOT, Target::File)}
        << NotSaved(EDQUOT) << Left::Previous;
    QTest::newRow("second write: EIO")
        << beside << oneBlock << manyChunks << Faults{Fail(WriteCalls, EIO, Target::File, 2)}
        << NotSaved(EIO) << Left::Previous;
    QTest::newRow("data sync: EIO")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(SyncCalls, EIO, Target::File)}
        << NotSaved(EIO) << Left::Previous;
    QTest::newRow("directory sync: EIO")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(SyncCalls, EIO, Target::Directory)}
        << NotSaved(EIO) << Left::Previous;
    QTest::newRow("directory sync: EIO, no old file")
        << Placement::NoFile << oneBlock << twoBlocksNew
        << Faults{Fail(SyncCalls, EIO, Target::Directory)} << NotSaved(EIO) << Left::NoFile;
    // As on a file system that cannot exchange names: the old file is
    // replaced before the sync, and the failed sync cannot be undone.
    QTest::newRow("directory sync: EIO, names not exchanged")
        << beside << oneBlock << twoBlocksNew
        << Faults{Fail(RenameCalls, EINVAL, Target::Exchange),
                  Fail(SyncCalls, EIO, Target::Directory)}
        << Unconfirmed(EIO) << Left::NewList;
    QTest::newRow("rename: EIO") << beside << oneBlock << twoBlocksNew
                                 << Faults{Fail(RenameCalls, EIO)} << NotSaved(EIO)
                                 << Left::Previous;
    QTest::newRow("link: EIO") << beside << oneBlock << twoBlocksNew << Faults{Fail(LinkCalls, EIO)}
                               << NotSaved(EIO) << Left::Previous;
    QTest::newRow("close: EIO") << beside << oneBlock << twoBlocksNew
                                << Faults{Fail(CloseCalls, EIO, Target::File)} << NotSaved(EIO)
                                << Left::Previous;
    // As on a file system that holds no unnamed file, where the temporary
    // file has a name from the start.
    const InjectedFault noUnnamedFiles = Fail(OpenCalls, EOPNOTSUPP, Target::Unnamed);
    QTest::newRow("no unnamed files")
        << beside << oneBlock << twoBlocksNew << Faults{noUnnamedFiles} << saved << Left::NewList;
    QTest::newRow("no unnamed files, write: EIO")
        << beside << oneBlock << twoBlocksNew
        << Faults{noUnnamedFiles, Fail(WriteCalls, EIO, Target::File)} << NotSaved(EIO)
        << Left::Previous;

    // In place, where the directory takes no new file.
    QTest::newRow("in place, reservation: ENOSPC")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(ReserveCalls, ENOSPC)}
        << NotSaved(ENOSPC) << Left::Previous;
    QTest::newRow("in place, reservation: EDQUOT")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(ReserveCalls, EDQUOT)}
        << NotSaved(EDQUOT) << Left::Previous;
    QTest::newRow("in place, reservation interrupted once: EINTR")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(ReserveCalls, EINTR, Target::Any, 1)}
        << saved << Left::NewList;
    // As on a file system without fallocate, where the C library's stand-in
    // reads the file back.
    QTest::newRow("in place, no fallocate, old file within one block")
        << inPlace << oneBlock << longer << Faults{Fail(ReserveCalls, EOPNOTSUPP)} << saved
        << Left::NewList;
    QTest::newRow("in place, no fallocate, old file longer than a block")
        << inPlace << twoBlocks << longer << Faults{Fail(ReserveCalls, EOPNOTSUPP)} << saved
        << Left::NewList;
    QTest::newRow("in place, no fallocate, disk full while reserving: ENOSPC")
        << inPlace << oneBlock << longer
        << Faults{Fail(ReserveCalls, EOPNOTSUPP), Fail(WriteCalls, ENOSPC, Target::File)}
        << NotSaved(ENOSPC) << Left::Previous;
    QTest::newRow("in place, lengthening: EIO")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(TruncateCalls, EIO, Target::File)}
        << NotSaved(EIO) << Left::Previous;
    QTest::newRow("in place, write: ENOSPC")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(WriteCalls, ENOSPC, Target::File)}
        << NotSaved(ENOSPC) << Left::Previous;
    QTest::newRow("in place, second write: EIO")
        << inPlace << oneBlock << manyChunks << Faults{Fail(WriteCalls, EIO, Target::File, 2)}
        << Incomplete(EIO) << Left::PrefixOfNewList;
    QTest::newRow("in place, shortening: EIO")
        << inPlace << twoBlocks << shorter << Faults{Fail(TruncateCalls, EIO, Target::File)}
        << Incomplete(EIO) << Left::NewListOverPrevious;
    QTest::newRow("in place, data sync: EIO")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(SyncCalls, EIO, Target::File)}
        << Unconfirmed(EIO) << Left::NewList;
    QTest::newRow("in place, close: EIO")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(CloseCalls, EIO, Target::File)}
        << Unconfirmed(EIO) << Left::NewList;
}

void TestSaveList::saysWhatEachSystemCallFailureLeaves() {
    QFETCH(Placement, placement);
    QFETCH(int, previousLimit);
    QFETCH(QString, limit);
    QFETCH(Faults, faults);
    QFETCH(QString, prompt);
    QFETCH(Left, left);
    SavingWindow saving;
    QVERIFY(saving.scratch.Entered());
    const QByteArray previous = LinesOfPrimesTo(static_cast<std::uint32_t>(previousLimit));
    const QString file = faults::PlaceListFile(saving.scratch, placement, previous);
    QVERIFY(!file.isEmpty());
    saving.Start(limit);
    const QByteArray newList = LinesOfPrimesTo(limit.toUInt());
    saving.services.boxes.clear();

    const faults::ChildRun run = saving.SaveInChild({.unprivileged = true, .faults = faults});

    REQUIRE_CHILD_REPORT(run);
    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QCOMPARE(box.prompt, prompt);
    QCOMPARE(box.icon, prompt == "Saved" ? MessageIcon::Information : MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    const QByteArray bytes = faults::ReadBytes(file);
    switch (left) {
    case Left::Previous:
        QCOMPARE(bytes, previous);
        break;
    case Left::NewList:
        QCOMPARE(bytes, newList);
        break;
    case Left::PrefixOfNewList:
        QVERIFY(!bytes.isEmpty());
        QVERIFY(bytes.size() < newList.size());
        QVERIFY(newList.startsWith(bytes));
        break;
    case Left::NewListOverPrevious:
        QCOMPARE(bytes, newList + previous.mid(newList.size()));
        break;
    case Left::NoFile:
        QVERIFY(!QFileInfo::exists(file));
        break;
    }
    // No temporary file stays behind.
    const QStringList expected =
        left == Left::NoFile ? QStringList{} : QStringList{QFileInfo(file).fileName()};
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             expected);
}

void TestSaveList::savingKeepsReadOnlyMode() {
    if (::geteuid() != 0)
        SKIP_UNAVAILABLE({true, "needs root: only root may replace a read-only file"});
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

void TestSaveList::writesIntoDevicesAndPipesOnly_data() {
    QTest::addColumn<Node>("node");
    QTest::addColumn<QString>("limit"); // started before Save
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<mode_t>("type");    // of the node afterwards
    QTest::addColumn<dev_t>("device");   // its device number, for a device
    QTest::addColumn<QByteArray>("got"); // what the pipe's reader got

    const QString saved = "Saved";
    const QString noReader = "The list could not be saved to recoad.txt: it is a pipe that "
                             "nothing reads from (" +
                             Reason(ENXIO) + ")";
    QTest::newRow("link to a full device") << Node::LinkToFullDevice << "100" << NotSaved(ENOSPC)
                                           << mode_t{S_IFCHR} << makedev(1, 7) << QByteArray();
    QTest::newRow("link to a null device") << Node::LinkToNullDevice << "100" << saved
                                           << mode_t{S_IFCHR} << makedev(1, 3) << QByteArray();
    QTest::newRow("pipe with a reader")
        << Node::PipeWithReader << "100" << saved << mode_t{S_IFIFO} << dev_t{0} << PrimesTo100;
    // 65,718 bytes, more than the pipe holds before its reader takes them.
    QTest::newRow("pipe with a reader, more than the pipe holds")
        << Node::PipeWithReader << "100000" << saved << mode_t{S_IFIFO} << dev_t{0}
        << LinesOfPrimesTo(100'000);
    QTest::newRow("pipe without a reader") << Node::PipeWithoutReader << "100" << noReader
                                           << mode_t{S_IFIFO} << dev_t{0} << QByteArray();
    QTest::newRow("pipe without a reader, read-only folder")
        << Node::PipeWithoutReaderInReadOnlyFolder << "100" << noReader << mode_t{S_IFIFO}
        << dev_t{0} << QByteArray();
    QTest::newRow("block device")
        << Node::BlockDevice << "100"
        << "The list could not be saved to recoad.txt: it is a block device, not a file"
        << mode_t{S_IFBLK} << makedev(7, 0) << QByteArray();
    QTest::newRow("socket") << Node::Socket << "100"
                            << "The list could not be saved to recoad.txt: it is a socket, "
                               "not a file"
                            << mode_t{S_IFSOCK} << dev_t{0} << QByteArray();
    QTest::newRow("link loop") << Node::LinkLoop << "100" << NotSaved(ELOOP) << mode_t{S_IFLNK}
                               << dev_t{0} << QByteArray();
}

void TestSaveList::writesIntoDevicesAndPipesOnly() {
    QFETCH(Node, node);
    QFETCH(QString, limit);
    QFETCH(QString, prompt);
    QFETCH(mode_t, type);
    QFETCH(dev_t, device);
    QFETCH(QByteArray, got);
    SavingWindow saving;
    QVERIFY(saving.scratch.Entered());
    const QString listFile = saving.scratch.FilePath("recoad.txt");
    const QByteArray listName = QFile::encodeName(listFile);
    // A link's target, or the list file's name itself.
    QString nodePath = listFile;
    QStringList entries{"recoad.txt"};
    std::optional<PipeReader> reader;
    int socketFd = -1;
    switch (node) {
    case Node::LinkToFullDevice:
    case Node::LinkToNullDevice:
        nodePath = saving.scratch.FilePath("device");
        if (const auto why = MakeDevice(nodePath, S_IFCHR, device))
            SKIP_UNAVAILABLE(*why);
        QVERIFY(::symlink("device", listName) == 0);
        entries.prepend("device");
        break;
    case Node::BlockDevice:
        if (const auto why = MakeDevice(listFile, S_IFBLK, device))
            SKIP_UNAVAILABLE(*why);
        break;
    case Node::PipeWithReader:
        QVERIFY(::mkfifo(listName, 0666) == 0);
        reader.emplace(listFile);
        QVERIFY(reader->Open());
        break;
    case Node::PipeWithoutReader:
        QVERIFY(::mkfifo(listName, 0666) == 0);
        break;
    case Node::PipeWithoutReaderInReadOnlyFolder:
        QVERIFY(::mkfifo(listName, 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(saving.scratch.Path()), 0555) == 0);
        break;
    case Node::Socket: {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Relative, so that no long temporary path can overflow the address.
        std::strcpy(address.sun_path, "recoad.txt");
        QVERIFY(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        break;
    }
    case Node::LinkLoop:
        QVERIFY(::symlink("other", listName) == 0);
        QVERIFY(::symlink("recoad.txt", QFile::encodeName(saving.scratch.FilePath("other"))) == 0);
        entries.prepend("other");
        break;
    }
    saving.Start(limit);
    saving.services.boxes.clear();

    saving.Save();

    if (socketFd >= 0)
        ::close(socketFd);
    QCOMPARE(saving.services.boxes.size(), 1u);
    const RecordedBox& box = saving.services.boxes.front();
    QCOMPARE(box.prompt, prompt);
    QCOMPARE(box.icon, prompt == "Saved" ? MessageIcon::Information : MessageIcon::Exclamation);
    QCOMPARE(box.title, QStringLiteral("Prime number"));
    if (reader)
        QCOMPARE(reader->Got(), got);
    struct stat status {};
    QVERIFY(::lstat(QFile::encodeName(nodePath), &status) == 0);
    QCOMPARE(status.st_mode & S_IFMT, type);
    if (type == S_IFCHR || type == S_IFBLK)
        QCOMPARE(status.st_rdev, device);
    if (nodePath != listFile)
        QCOMPARE(QFileInfo(listFile).symLinkTarget(), nodePath);
    if (node == Node::LinkLoop)
        QCOMPARE(QFile::symLinkTarget(listFile), saving.scratch.FilePath("other"));
    QCOMPARE(QDir(saving.scratch.Path())
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System, QDir::Name),
             entries);
}

QTEST_MAIN(TestSaveList)
#include "test_save_list.moc"
