// The list file writer on a FUSE file system of the tests' own that refuses,
// row by row, what network mounts and FUSE file systems refuse (refusing_mount.h):
// each save checked against the bytes that it leaves and the outcome that the
// box tells of.

#include "list_file.h"
#include "list_file_faults.h"
#include "list_stand_ins.h"
#include "refusing_mount.h"

#include <QTest>

using namespace saving;

Q_DECLARE_METATYPE(faults::Refusals)

class TestRefusingMounts final : public QObject {
    Q_OBJECT

  private slots:
    void savesOnMountsThatRefuseSteps_data();
    void savesOnMountsThatRefuseSteps();
};

void TestRefusingMounts::savesOnMountsThatRefuseSteps_data() {
    QTest::addColumn<faults::Refusals>("refusals");
    // What the mount refuses besides (writing, writes, changing, madeCut,
    // pastEnd) for the last save, over a file of another account on the
    // server that holds the primes to 100.
    QTest::addColumn<faults::Refusals>("overOthers");
    QTest::addColumn<int>("limit"); // of the list of that save
    QTest::addColumn<ListFileOutcome>("outcome");
    QTest::addColumn<int>("error");
    QTest::addColumn<Left>("left");

    using faults::Refusals;
    const ListFileOutcome saved = ListFileOutcome::Saved;
    const ListFileOutcome notSaved = ListFileOutcome::NotSaved;
    const Refusals gvfsSftp{.chown = ENOSYS, .keepingOpen = EOPNOTSUPP, .shownAsUsers = true};
    const Refusals gvfsSmb{.chmod = EOPNOTSUPP, .keepingOpen = EOPNOTSUPP};
    const Refusals kioSmb{.chmod = ENOTTY, .exchange = EOPNOTSUPP};
    // kio-fuse names the owner to the server, and has no name for some.
    const Refusals kioSftp{.chown = ENOENT, .exchange = EOPNOTSUPP};
    const Refusals fat{.chown = ENOSYS, .chmod = ENOSYS, .pastEnd = EPERM};
    struct Mount {
        const char* name;
        Refusals refusals;
        Refusals overOthers;
        ListFileOutcome outcome;
        int error;
        Left left;
    };
    // No FUSE mount here makes unnamed files: every row saves without.
    const Mount mounts[] = {
        {"no unnamed temporary file, nothing else refused", {}, {}, saved, 0, Left::NewList},
        {"no chown: ENOSYS", {.chown = ENOSYS}, {}, saved, 0, Left::NewList},
        {"no chown: ENOSYS, no open without O_TRUNC, every file the user's (gvfs, SFTP)",
         gvfsSftp,
         {},
         saved,
         0,
         Left::NewList},
        {"no chmod: EOPNOTSUPP, no open without O_TRUNC (gvfs, SMB)",
         gvfsSmb,
         {},
         saved,
         0,
         Left::NewList},
        {"no chmod: ENOTTY, no exchange: EOPNOTSUPP (kio-fuse, SMB)",
         kioSmb,
         {},
         saved,
         0,
         Left::NewList},
        {"no chmod: ENOSYS", {.chmod = ENOSYS}, {}, saved, 0, Left::NewList},
        {"no exchange: EOPNOTSUPP", {.exchange = EOPNOTSUPP}, {}, saved, 0, Left::NewList},
        {"no chown: ENOENT, no exchange: EOPNOTSUPP (kio-fuse, SFTP)",
         kioSftp,
         {},
         saved,
         0,
         Left::NewList},
        {"no exchange: EINVAL", {.exchange = EINVAL}, {}, saved, 0, Left::NewList},
        {"no open without O_TRUNC", {.keepingOpen = EOPNOTSUPP}, {}, saved, 0, Left::NewList},
        // Refused where written at its end or lengthened, the file takes the
        // list written from the start.
        {"no chown, no chmod: ENOSYS, no write at the end, no lengthening: EPERM (FAT through "
         "FUSE)",
         fat,
         {},
         saved,
         0,
         Left::NewList},
        // The cut is made, so the server gets the new list alone.
        {"file of another account, cut refused although made: EPERM (kio-fuse, SFTP)",
         kioSftp,
         {.madeCut = EPERM},
         saved,
         0,
         Left::NewList},
        // The reason is the file's own, not that of the open that the mount
        // refuses whatever the file.
        {"folder and file of another account, shown as writable (gvfs, SFTP)",
         gvfsSftp,
         {.writing = EACCES},
         notSaved,
         EACCES,
         Left::Previous},
        // Opened for writing, the file refuses its first byte, and its length
        // stays.
        {"folder and file of another account, shown as writable (kio-fuse, SFTP)",
         kioSftp,
         {.changing = EPERM},
         notSaved,
         EPERM,
         Left::Previous},
        // Emptied by the only open that the mount takes, the old list is lost;
        // kept open, it stays until the new one is sure to fit.
        {"server disk full, no open without O_TRUNC (gvfs, SMB)",
         gvfsSmb,
         {.writes = ENOSPC},
         ListFileOutcome::Incomplete,
         ENOSPC,
         Left::Empty},
        {"server disk full, no chmod: ENOTTY (kio-fuse, SMB)",
         kioSmb,
         {.writes = ENOSPC},
         notSaved,
         ENOSPC,
         Left::Previous},
    };
    for (const Mount& mount : mounts) {
        for (const int limit : {10, 1000}) {
            QTest::addRow("%s, %s", mount.name, limit < 100 ? "shorter" : "longer")
                << mount.refusals << mount.overOthers << limit << mount.outcome << mount.error
                << mount.left;
        }
    }
}

void TestRefusingMounts::savesOnMountsThatRefuseSteps() {
    QFETCH(faults::Refusals, refusals);
    QFETCH(faults::Refusals, overOthers);
    QFETCH(int, limit);
    QFETCH(ListFileOutcome, outcome);
    QFETCH(int, error);
    QFETCH(Left, left);
    faults::RefusingMount mount;
    if (mount.Failure())
        SKIP_UNAVAILABLE(*mount.Failure());
    mount.Refuse(refusals);
    const QString backed = QDir(mount.Backing()).filePath(ListFileName);
    const QString previous = QDir::currentPath();
    const auto save = [&](const ListSource& list) {
        const bool entered = QDir::setCurrent(mount.MountPoint());
        const ListFileResult result = entered ? WriteListFile(list) : ListFileResult{};
        // Out of the mount before any check can end the test.
        QDir::setCurrent(previous);
        return result;
    };

    // Into the empty folder, then over the list saved there.
    ListFileResult result = save(VectorList(PrimesTo100));
    QVERIFY2(result.outcome == ListFileOutcome::Saved, qPrintable(SystemWords(result.error)));
    QCOMPARE(ReadBytes(backed), PrimesTo100Bytes);
    const Ownership first = OwnershipOf(backed);
    result = save(VectorList(PrimesTo10));
    QVERIFY2(result.outcome == ListFileOutcome::Saved, qPrintable(SystemWords(result.error)));
    QCOMPARE(ReadBytes(backed), PrimesTo10Bytes);
    QCOMPARE(EntriesOf(mount.Backing()), QStringList{ListFileName});
    QCOMPARE(OwnershipOf(backed).mode, first.mode);
    QCOMPARE(OwnershipOf(backed).owner, first.owner);

    // Over a file made by another account on the server.
    QVERIFY(WriteBytes(backed, PrimesTo100Bytes));
    QVERIFY(::chmod(QFile::encodeName(backed), 0640) == 0);
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(backed), faults::OtherUserId, KeepGroup) == 0);
    refusals.writing = overOthers.writing;
    refusals.writes = overOthers.writes;
    refusals.changing = overOthers.changing;
    refusals.madeCut = overOthers.madeCut;
    refusals.pastEnd |= overOthers.pastEnd;
    mount.Refuse(refusals);
    const Ownership before = OwnershipOf(backed);
    const VectorList list = PrimesUpTo(limit);
    const QByteArray newList = JoinLines(list);
    result = save(list);

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(SystemWords(result.error), SystemWords(error));
    CompareLeft(backed, left, PrimesTo100Bytes, newList);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(EntriesOf(mount.Backing()), QStringList{ListFileName});
    const Ownership after = OwnershipOf(backed);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.owner, before.owner);
    QCOMPARE(after.group, before.group);
}

QTEST_GUILESS_MAIN(TestRefusingMounts)
#include "test_refusing_mounts.moc"
