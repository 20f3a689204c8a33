// Saves through the window onto a real network mount, which
// test_network_mount.sh makes and names (PRIMORA_MOUNT, and PRIMORA_SERVED,
// the same folder on the server's own disk): into the empty folder, over the
// list saved there, and over a file of another account on the server. Each
// save must say "Saved" and leave the exact list, nothing beside it, and the
// owner and mode as they were, or, where the mount cannot keep them, as a
// plain open, write and close leave them. Logged in as an account that may
// not write the folder, over root's file, the save must go as a plain open,
// write and close go, or better. test_fat_mount.sh names a FAT mount instead,
// and how to mount it again.

#include "form1.h"
#include "list_file.h"
#include "list_file_faults.h"
#include "recording_services.h"
#include "sieve.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Far longer than a mount on the loopback takes to settle.
constexpr int SettleMilliseconds = 20'000;

QByteArray LinesOfPrimesTo(std::uint32_t limit) {
    QByteArray bytes;
    for (const std::uint32_t prime : SievePrimes(limit))
        bytes += QByteArray::number(prime) + "\r\n";
    return bytes;
}

struct stat StatusOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path), &status) != 0)
        status.st_mode = 0;
    return status;
}

// What a plain open, write and close of `bytes` over the file get: the first
// error, 0 for none.
int PlainWriteError(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    const bool written =
        ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    const int error = written ? 0 : errno;
    const bool closed = ::close(fd) == 0;
    return error != 0 || closed ? error : errno;
}

} // namespace

class TestSavesOnMount final : public QObject {
    Q_OBJECT

  private slots:
    void savesOverEveryFile();
    void inAFolderOfAnother_data();
    void inAFolderOfAnother();
    void savesOverEveryFileWithoutOwners();

  private:
    void Save(primora::Form1& window, RecordingServices& services, const QString& limit,
              const QString& folder) const;
    QStringList Entries() const;
    bool Remounted() const;

    QString mount_ = qEnvironmentVariable("PRIMORA_MOUNT");
    QString served_ = qEnvironmentVariable("PRIMORA_SERVED");
    // A command that unmounts the mount and mounts it again, for a mount that
    // shows what it was given before it has written all of it out.
    QString remount_ = qEnvironmentVariable("PRIMORA_REMOUNT");
};

// Lists the primes up to `limit` and saves them with the working folder in
// `folder`, on the mount; only the boxes of the save stay recorded.
void TestSavesOnMount::Save(primora::Form1& window, RecordingServices& services,
                            const QString& limit, const QString& folder) const {
    window.findChild<QLineEdit*>("Text1")->setText(limit);
    window.findChild<QPushButton*>("Command1")->click();
    services.boxes.clear();
    const QString previous = QDir::currentPath();
    if (QDir::setCurrent(folder))
        window.findChild<QAction*>("Save")->trigger();
    QDir::setCurrent(previous);
}

// What the server's disk holds in the served folder.
QStringList TestSavesOnMount::Entries() const {
    return QDir(served_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestSavesOnMount::savesOverEveryFile() {
    if (mount_.isEmpty() || served_.isEmpty())
        QSKIP("needs a mount: test_network_mount.sh makes one and names it");
    const QString served = QDir(served_).filePath(primora::ListFileName);
    RecordingServices services;
    primora::Form1 window(&services);
    window.show();
    const auto save = [&](const QString& limit) { Save(window, services, limit, mount_); };
    // Made by another account on the server, readable by its group.
    const auto giveToOther = [](const QString& path) {
        return ::chmod(QFile::encodeName(path), 0640) == 0 &&
               ::chown(QFile::encodeName(path), faults::OtherUserId, faults::KeepGroup) == 0;
    };
    const QStringList onlyTheFile{primora::ListFileName};
    const auto entries = [this] { return Entries(); };

    // Into the empty folder, then over the list saved there.
    save("100");
    QCOMPARE(services.Prompts(), QStringList{"Saved"});
    // gvfsd-fuse hands a written file to the server only once the kernel has
    // let it go, a moment after the close.
    QTRY_COMPARE_WITH_TIMEOUT(faults::ReadBytes(served), LinesOfPrimesTo(100), SettleMilliseconds);
    QTRY_COMPARE_WITH_TIMEOUT(entries(), onlyTheFile, SettleMilliseconds);
    const struct stat first = StatusOf(served);
    save("10");
    QCOMPARE(services.Prompts(), QStringList{"Saved"});
    QTRY_COMPARE_WITH_TIMEOUT(faults::ReadBytes(served), LinesOfPrimesTo(10), SettleMilliseconds);
    QTRY_COMPARE_WITH_TIMEOUT(entries(), onlyTheFile, SettleMilliseconds);
    QCOMPARE(StatusOf(served).st_mode, first.st_mode);
    QCOMPARE(StatusOf(served).st_uid, first.st_uid);

    // What the server keeps of another's file that a plain open, write and
    // close replace through the mount, where it cannot keep all.
    const QString plain = QDir(served_).filePath("plain.txt");
    QVERIFY(faults::WriteBytes(plain, "old\r\n") && giveToOther(plain));
    QVERIFY(faults::WriteBytes(QDir(mount_).filePath("plain.txt"), LinesOfPrimesTo(1000)));
    QTRY_COMPARE_WITH_TIMEOUT(faults::ReadBytes(plain), LinesOfPrimesTo(1000), SettleMilliseconds);
    const struct stat kept = StatusOf(plain);
    QVERIFY(QFile::remove(plain));

    QVERIFY(giveToOther(served));
    const struct stat before = StatusOf(served);
    save("1000");

    QCOMPARE(services.Prompts(), QStringList{"Saved"});
    QTRY_COMPARE_WITH_TIMEOUT(faults::ReadBytes(served), LinesOfPrimesTo(1000), SettleMilliseconds);
    QTRY_COMPARE_WITH_TIMEOUT(entries(), onlyTheFile, SettleMilliseconds);
    const struct stat after = StatusOf(served);
    const auto same = [&after](const struct stat& other) {
        return after.st_mode == other.st_mode && after.st_uid == other.st_uid &&
               after.st_gid == other.st_gid;
    };
    QVERIFY2(same(before) || same(kept),
             qPrintable(QString("mode %1, owner %2: neither %3, %4 as it was nor %5, %6 as a plain "
                                "open leaves it")
                            .arg(after.st_mode, 0, 8)
                            .arg(after.st_uid)
                            .arg(before.st_mode, 0, 8)
                            .arg(before.st_uid)
                            .arg(kept.st_mode, 0, 8)
                            .arg(kept.st_uid)));
}

void TestSavesOnMount::inAFolderOfAnother_data() {
    QTest::addColumn<int>("mode"); // of root's old file
    QTest::addColumn<QString>("limit");
    // Written past the old end first, or over the old bytes from the start.
    QTest::newRow("root's 0644 file, longer list") << 0644 << QString("1000");
    QTest::newRow("root's 0644 file, shorter list") << 0644 << QString("10");
    QTest::newRow("root's 0666 file, longer list") << 0666 << QString("1000");
    QTest::newRow("root's 0666 file, shorter list") << 0666 << QString("10");
}

// Over root's file in root's folder, logged in as another account: "Saved"
// wherever a plain open, write and close save the list, else the reason that
// they get, and what the box says is what the server holds, with the owner
// and mode as they were.
void TestSavesOnMount::inAFolderOfAnother() {
    QFETCH(int, mode);
    QFETCH(QString, limit);
    if (mount_.isEmpty() || served_.isEmpty())
        QSKIP("needs a mount: test_network_mount.sh makes one and names it");
    const auto makeRoots = [mode](const QString& path, const QByteArray& bytes) {
        return faults::WriteBytes(path, bytes) &&
               ::chmod(QFile::encodeName(path), static_cast<mode_t>(mode)) == 0;
    };
    QVERIFY(::chmod(QFile::encodeName(served_), 0755) == 0);
    const QByteArray old = LinesOfPrimesTo(100);
    const QByteArray list = LinesOfPrimesTo(limit.toUInt());
    const QString plain = QDir(served_).filePath("plain.txt");
    QVERIFY(makeRoots(plain, old));
    const int error = PlainWriteError(QDir(mount_).filePath("plain.txt"), list);
    if (mode == 0644)
        QVERIFY2(error != 0, "a plain open, write and close replace root's read-only file: the "
                             "login may write it");
    if (error == 0)
        QTRY_COMPARE_WITH_TIMEOUT(faults::ReadBytes(plain), list, SettleMilliseconds);
    QVERIFY(QFile::remove(plain));
    const QString served = QDir(served_).filePath(primora::ListFileName);
    QVERIFY(makeRoots(served, old));
    const struct stat before = StatusOf(served);
    RecordingServices services;
    primora::Form1 window(&services);
    window.show();

    Save(window, services, limit, mount_);

    const QStringList prompts = services.Prompts();
    const QString notSaved = "The list could not be saved to recoad.txt: " +
                             QString::fromLocal8Bit(std::strerror(error));
    if (error == 0)
        QCOMPARE(prompts, QStringList{"Saved"});
    if (prompts == QStringList{"Saved"})
        QTRY_COMPARE_WITH_TIMEOUT(faults::ReadBytes(served), list, SettleMilliseconds);
    else if (prompts == QStringList{notSaved})
        QCOMPARE(faults::ReadBytes(served), old);
    else
        QFAIL(qPrintable(QString("the box says \"%1\", where a plain write gets \"%2\"")
                             .arg(prompts.join('\n'), error == 0 ? "Saved" : notSaved)));
    QCOMPARE(Entries(), QStringList{primora::ListFileName});
    const struct stat after = StatusOf(served);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
}

bool TestSavesOnMount::Remounted() const {
    return QProcess::execute("bash", {"-c", remount_}) == 0;
}

// On a mount that is no server's, and that the test sees only through itself
// (FAT through FUSE): into the empty folder, then a longer list, then a
// shorter one, each save says "Saved", and the mount holds the list once
// mounted again, with the mode and owner that it shows for every file. Nothing
// is removed, nor a folder made: fusefat may hang on removing a file that it
// has cut, and mixes up a new folder's entries.
void TestSavesOnMount::savesOverEveryFileWithoutOwners() {
    if (mount_.isEmpty() || remount_.isEmpty())
        QSKIP("needs a mount and a way to mount it again: test_fat_mount.sh makes and names both");
    const QString file = QDir(mount_).filePath(primora::ListFileName);
    RecordingServices services;
    primora::Form1 window(&services);
    window.show();
    struct stat before {};
    for (const QString limit : {"100", "200000", "10"}) {
        Save(window, services, limit, mount_);

        QVERIFY(Remounted());
        const QString saving = "saving the primes to " + limit + ": ";
        QVERIFY2(services.Prompts() == QStringList{"Saved"},
                 qPrintable(saving + services.Prompts().join('\n')));
        QVERIFY2(faults::ReadBytes(file) == LinesOfPrimesTo(limit.toUInt()),
                 qPrintable(saving + "the file holds other bytes"));
        QCOMPARE(QDir(mount_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{primora::ListFileName});
        if (limit != "100") {
            QCOMPARE(StatusOf(file).st_mode, before.st_mode);
            QCOMPARE(StatusOf(file).st_uid, before.st_uid);
        }
        before = StatusOf(file);
    }
}

QTEST_MAIN(TestSavesOnMount)
#include "test_saves_on_mount.moc"
