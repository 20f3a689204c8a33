// The list file writer against bytes written out by hand, and against faults
// caused for real: a directory in the way, a file size limit, a small file
// system that fills up, a read-only directory or file, symbolic links of the
// saver and of others, files of other users and groups, devices, pipes and
// sockets in the file's place, a writer killed partway, each system call
// that it makes failing as a failing disk would make it fail.
// test_refusing_mounts saves onto mounts that refuse steps of a save.

#include "list_file.h"
#include "list_file_faults.h"
#include "list_stand_ins.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace saving;

// Qt Test keeps the values of a row as QVariants, so a type used in addColumn and QFETCH must be
// declared as a meta type. The rows of injected faults below do not compile without these two
// lines.
Q_DECLARE_METATYPE(faults::InjectedFault)
Q_DECLARE_METATYPE(Faults)

class TestListFile final : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
    // _data is not a test: it fills the table for the slot without that ending, which then runs
    // once for each row.
    void writesExactBytes_data();
    void writesExactBytes();
    void replacesExistingFile_data();
    void replacesExistingFile();
    void writesIdenticalFilesTwice();
    void writesLongList_data();
    void writesLongList();
    void keepsOwnerAndMode_data();
    void keepsOwnerAndMode();
    void followsLinksAsTheKernelWould_data();
    void followsLinksAsTheKernelWould();
    void writesInPlaceInReadOnlyDirectory_data();
    void writesInPlaceInReadOnlyDirectory();

    // From here on, the tests are mostly about saves that fail, are cut off or meet something
    // other than a regular file. They check what is left on the disk as closely as what the writer
    // answers.
    void refusesDirectoryInTheWay();
    void keepsPreviousFileWhenDiskFills_data();
    void keepsPreviousFileWhenDiskFills();
    void failsWithoutWriteAccess_data();
    void failsWithoutWriteAccess();
    void reportsIncompleteFileInPlace();
    void keepsPreviousFileWhenKilled();
    void leavesWhatEachSystemCallFailureLeaves_data();
    void leavesWhatEachSystemCallFailureLeaves();
    void writesIntoDevicesAndPipesOnly_data();
    void writesIntoDevicesAndPipesOnly();
    void endsOnlyOnceFileIsWhole_data();
    void endsOnlyOnceFileIsWhole();
};

// Several lists are run with both values of inPlace and the same expected bytes, so the two ways
// of writing must agree byte for byte. A list added for only one of them leaves the other
// untested.
void TestListFile::writesExactBytes_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QByteArray>("expected");
    // An empty list is still saved, as a file of zero bytes and not of a lone line end.
    QTest::newRow("empty list") << QStringList{} << false << QByteArray{};
    QTest::newRow("primes to 2") << QStringList{"2"} << false << QByteArray("2\r\n");
    QTest::newRow("primes to 10") << PrimesTo10 << false << PrimesTo10Bytes;
    QTest::newRow("primes to 100") << PrimesTo100 << false << PrimesTo100Bytes;
    QTest::newRow("primes to 100, copied in place") << PrimesTo100 << true << PrimesTo100Bytes;
    // Lines of 3 bytes end 1 or 2 bytes short of any power-of-two boundary,
    // so a chunk fills with its last line end reaching past it.
    const QStringList sevens(1'000'000, "7");
    // The bytes come to 3,000,000. For example, 65,536 is 3 x 21,845 + 1, so 21,845 lines fill a
    // chunk of that size but for one byte, and only the digit of the next line fits before the
    // chunk ends.
    const QByteArray sevenLines = QByteArray("7\r\n").repeated(1'000'000);
    QTest::newRow("1,000,000 one-digit entries") << sevens << false << sevenLines;
    QTest::newRow("1,000,000 one-digit entries, copied in place") << sevens << true << sevenLines;
    // Longer than any sensible write buffer, between two short entries.
    const QString longEntry(3'000'000, '7');
    // Together 3 + 3,000,002 + 3 = 3,000,008 bytes. The short entries show that what was gathered
    // before the long one is written first, and that writing goes on correctly after it.
    const QByteArray longLines = "2\r\n" + longEntry.toLatin1() + "\r\n3\r\n";
    QTest::newRow("entry of 3,000,000 digits")
        << QStringList{"2", longEntry, "3"} << false << longLines;
    QTest::newRow("entry of 3,000,000 digits, copied in place")
        << QStringList{"2", longEntry, "3"} << true << longLines;
}

void TestListFile::writesExactBytes() {
    QFETCH(QStringList, entries);
    QFETCH(bool, inPlace);
    QFETCH(QByteArray, expected);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());

    // The save runs in the test process itself, within the scratch directory that was entered
    // above, since the writer is given no path.
    const ListFileResult result = WriteThrough(VectorList(entries), inPlace);

    QVERIFY2(result.outcome == ListFileOutcome::Saved, qPrintable(SystemWords(result.error)));
    QCOMPARE(result.error, 0);
    QCOMPARE(ReadBytes(ListFileName), expected);
    // The list file must be alone in the directory: a temporary file that stayed behind after a
    // successful save would show up here.
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

void TestListFile::replacesExistingFile_data() {
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("expected");
    // Both new lists are shorter than the 96 bytes already in the file: 0 bytes here and 4 lines
    // of 3 bytes, 12 in all, in the next row. Old lines left after the end of the new list would
    // make the comparison fail.
    QTest::newRow("empty list over primes to 100")
        << PrimesTo100Bytes << QStringList{} << QByteArray{};
    QTest::newRow("primes to 10 over primes to 100")
        << PrimesTo100Bytes << PrimesTo10 << PrimesTo10Bytes;
}

void TestListFile::replacesExistingFile() {
    QFETCH(QByteArray, previous);
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, expected);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(WriteBytes(ListFileName, previous));

    const ListFileResult result = WriteListFile(VectorList(entries));

    QVERIFY2(result.outcome == ListFileOutcome::Saved, qPrintable(SystemWords(result.error)));
    QCOMPARE(ReadBytes(ListFileName), expected);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

// The second save meets the file that the first one made. It must neither append to it nor depend
// on anything that the first save left behind.
void TestListFile::writesIdenticalFilesTwice() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const VectorList list(PrimesTo100);

    QCOMPARE(WriteListFile(list).outcome, ListFileOutcome::Saved);
    const QByteArray first = ReadBytes(ListFileName);
    QCOMPARE(WriteListFile(list).outcome, ListFileOutcome::Saved);

    QCOMPARE(ReadBytes(ListFileName), first);
    // Two equal files could both be wrong, so the first is also held against the bytes written out
    // by hand.
    QCOMPARE(first, PrimesTo100Bytes);
}

void TestListFile::writesLongList_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("lines");
    // Worked out by number of digits: 4 primes of one digit take 3 bytes each, then 21 take 4, 143
    // take 5, 1,061 take 6, 8,363 take 7, 68,906 take 8 and 204,648 take 9, which adds up to
    // 2,458,798. A new limit needs its own sum.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QByteArray>("lastLine");
    // Sizes from the published prime counts below 10, 100, ... and the limit,
    // at digits + 2 bytes a line. The primes to 4,000,000 fill more than one
    // chunk of any sensible write buffer.
    QTest::newRow("primes to 4000000")
        << 4'000'000 << false << 283'146 << qint64{2'458'798} << QByteArray("3999971\r\n");
    QTest::newRow("primes to 4000000, copied in place")
        << 4'000'000 << true << 283'146 << qint64{2'458'798} << QByteArray("3999971\r\n");
}

void TestListFile::writesLongList() {
    QFETCH(int, limit);
    QFETCH(bool, inPlace);
    QFETCH(int, lines);
    QFETCH(qint64, bytes);
    QFETCH(QByteArray, lastLine);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const VectorList list = PrimesUpTo(limit);
    // The list is checked before it is saved, so that a wrong set of primes is not taken for a
    // fault of the writer.
    QCOMPARE(list.EntryCount(), lines);

    QCOMPARE(WriteThrough(list, inPlace).outcome, ListFileOutcome::Saved);

    const QByteArray written = ReadBytes(ListFileName);
    // The size, the number of line ends and the last line come from figures that do not depend on
    // JoinLines. The full comparison at the end relies on JoinLines, so alone it could share a
    // mistake with it.
    QCOMPARE(written.size(), bytes);
    QCOMPARE(written.count("\r\n"), lines);
    QVERIFY(written.endsWith(lastLine));
    QCOMPARE(written, JoinLines(list));
}

// The table separates what a save may keep from what it may not: mode and group are kept in every
// row with an old file, the owner only where the saver already is that owner or is root.
void TestListFile::keepsOwnerAndMode_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner"); // the file is another user's
    QTest::addColumn<bool>("otherGroup"); // the file is of the group nogroup
    QTest::addColumn<Saver>("saver");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<bool>("ownerKept"); // else the saver owns the new file

    // Saved under the umask 027.
    QTest::newRow("new file") << false << 0 << false << false << Saver::TestUser << 0640 << false;
    QTest::newRow("0640, the saver's")
        << true << 0640 << false << false << Saver::TestUser << 0640 << true;
    QTest::newRow("0640, the saver's, of another group")
        << true << 0640 << false << true << Saver::Root << 0640 << true;
    // Under the umask 027, a file made anew with mode 0444 would come out as 0440, and the 0464 of
    // the next rows as 0440 too. These modes therefore tell a mode that was really carried over
    // from one that the umask has cut.
    QTest::newRow("read-only 0444, saved by root")
        << true << 0444 << false << false << Saver::Root << 0444 << true;
    QTest::newRow("0464 of another user, saved by root")
        << true << 0464 << true << true << Saver::Root << 0464 << true;
    // Only root may give a file to another user.
    QTest::newRow("0464 of another user, saved by a member of its group")
        << true << 0464 << true << true << Saver::Nobody << 0464 << false;
}

void TestListFile::keepsOwnerAndMode() {
    QFETCH(bool, fileExists);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, otherGroup);
    QFETCH(Saver, saver);
    QFETCH(int, expectedMode);
    QFETCH(bool, ownerKept);
    // Only the first two rows can run as an ordinary user. The others need root, to act as root or
    // to turn into nobody, and are skipped without it rather than failed.
    if (saver != Saver::TestUser && ::geteuid() != 0)
        SKIP_UNAVAILABLE(faults::Unavailable{true, "needs root: root saves, or becomes nobody"});
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    // Every saver may make files here.
    QVERIFY(::chmod(QFile::encodeName(scratch.Path()), 0777) == 0);
    if (fileExists) {
        QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
        if (const auto why = GiveAway(ListFileName, otherOwner ? faults::OtherUserId : ::geteuid(),
                                      otherGroup ? faults::NogroupId : ::getegid(), "the file"))
            SKIP_UNAVAILABLE(*why);
        QVERIFY(::chmod(ListFileName, static_cast<mode_t>(mode)) == 0);
    }
    // In the row without an old file there is nothing to look up. Its values are not used then:
    // ownerKept is false and the group is compared only if fileExists is true.
    const Ownership before = OwnershipOf(ListFileName);
    // A child process inherits the umask, so it is set here, before the child starts. It is put
    // back straight after the save and before the first check, because a failed check returns from
    // the function and would leave 027 in force for the tests that follow.
    const mode_t umask = ::umask(027);

    // The save has a process of its own, so that becoming nobody does not change the user of the
    // test process, which must still look at the files and clean up.
    const ChildSave save =
        WriteInChild(VectorList(PrimesTo10), {.unprivileged = saver == Saver::Nobody});

    ::umask(umask);
    REQUIRE_CHILD_REPORT(save.run);
    QVERIFY2(save.result.outcome == ListFileOutcome::Saved,
             qPrintable(SystemWords(save.result.error)));
    QCOMPARE(ReadBytes(ListFileName), PrimesTo10Bytes);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
    const Ownership after = OwnershipOf(ListFileName);
    QCOMPARE(after.mode, static_cast<mode_t>(expectedMode));
    // Where the owner cannot be kept, the new file belongs to the user that saved it, as reported
    // by the child.
    QCOMPARE(after.owner, ownerKept ? before.owner : save.saver);
    // Makes sure that the child did become nobody. Had it stayed root, the comparison above could
    // hold without testing a saver who may not give files away.
    if (saver == Saver::Nobody)
        QCOMPARE(save.saver, faults::NobodyId);
    // This covers nobody as well: the owner of a file may give it to a group that he is a member
    // of, so the group survives even where the owner does not.
    if (fileExists)
        QCOMPARE(after.group, before.group);
}

// The rows follow the rule of Linux for protected links: in a directory that is both sticky and
// writable by everyone, a link is followed only if it belongs to the user who follows it or to the
// owner of the directory. Each row but one breaks one of the conditions for a refusal, so only the
// fifth expects one.
void TestListFile::followsLinksAsTheKernelWould_data() {
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<bool>("otherLink");      // the link is another user's, else the saver's
    QTest::addColumn<bool>("otherDirectory"); // the directory is that user's too
    QTest::addColumn<bool>("followed");

    QTest::newRow("own link, private directory") << 0700 << false << false << true;
    QTest::newRow("own link, sticky directory that everyone writes")
        << 01777 << false << false << true;
    QTest::newRow("another user's link, directory that everyone writes, not sticky")
        << 0777 << true << false << true;
    QTest::newRow("another user's link, sticky directory that only its owner writes")
        << 01755 << true << false << true;
    QTest::newRow("another user's link, sticky directory that everyone writes")
        << 01777 << true << false << false;
    QTest::newRow("the link of the owner of a sticky directory that everyone writes")
        << 01777 << true << true << true;
}

void TestListFile::followsLinksAsTheKernelWould() {
    QFETCH(int, directoryMode);
    QFETCH(bool, otherLink);
    QFETCH(bool, otherDirectory);
    QFETCH(bool, followed);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    // The target lies in a directory of its own, so the checks at the end can tell on which side
    // of the link a stray file was left.
    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath("kept.txt");
    QVERIFY(WriteBytes(target, PrimesTo100Bytes));
    QVERIFY(QFile::link(target, ListFileName));
    if (otherLink) {
        if (const auto why = GiveAway(ListFileName, faults::OtherUserId, KeepGroup, "the link"))
            SKIP_UNAVAILABLE(*why);
    }
    if (otherDirectory) {
        if (const auto why = GiveAway(".", faults::OtherUserId, KeepGroup, "the directory"))
            SKIP_UNAVAILABLE(*why);
    }
    QVERIFY(::chmod(".", static_cast<mode_t>(directoryMode)) == 0);

    const ListFileResult result = WriteListFile(VectorList(PrimesTo10));

    if (followed) {
        QVERIFY2(result.outcome == ListFileOutcome::Saved, qPrintable(SystemWords(result.error)));
        QCOMPARE(ReadBytes(target), PrimesTo10Bytes);
    } else {
        // A refused link has an outcome of its own, apart from NotSaved, with the EACCES that the
        // kernel gives in this case. The target must not have been touched at all.
        QCOMPARE(result.outcome, ListFileOutcome::LinkRefused);
        QCOMPARE(result.error, EACCES);
        QCOMPARE(ReadBytes(target), PrimesTo100Bytes);
    }
    // The link must still be a link, also after a successful save. Moving a new file onto the
    // link's own name would replace the link and leave the target with the old list.
    QCOMPARE(QFileInfo(ListFileName).symLinkTarget(), target);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
    QCOMPARE(EntriesOf(elsewhere.path()), QStringList{"kept.txt"});
}

// The new list is empty, shorter or longer than the 96 old bytes, since writing over a file must
// cut it in one case and lengthen it in the other. A limit of 1 gives the empty list, as there is
// no prime up to 1.
void TestListFile::writesInPlaceInReadOnlyDirectory_data() {
    QTest::addColumn<Placement>("placement");
    QTest::addColumn<int>("primeLimit");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty list over primes to 100")
        << Placement::ReadOnlyDirectory << 1 << QByteArray{};
    QTest::newRow("primes to 10 over primes to 100")
        << Placement::ReadOnlyDirectory << 10 << PrimesTo10Bytes;
    QTest::newRow("primes to 1000 over primes to 100")
        << Placement::ReadOnlyDirectory << 1000 << JoinLines(PrimesUpTo(1000));
    QTest::newRow("through a link, primes to 10 over primes to 100")
        << Placement::LinkIntoReadOnlyDirectory << 10 << PrimesTo10Bytes;
}

void TestListFile::writesInPlaceInReadOnlyDirectory() {
    QFETCH(Placement, placement);
    QFETCH(int, primeLimit);
    QFETCH(QByteArray, expected);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    // The path that comes back is that of the real file, also when the list file's name is a link
    // to it. The checks below therefore look at the file and the directory where the bytes end up.
    const QString file = faults::PlaceListFile(scratch, placement, PrimesTo100Bytes);
    QVERIFY(!file.isEmpty());
    const Ownership before = OwnershipOf(file);

    // Root passes over the mode of a directory and could still make a file beside the old one.
    // Only an unprivileged child is forced to write into the old file.
    const ChildSave save = WriteInChild(PrimesUpTo(primeLimit), {.unprivileged = true});

    REQUIRE_CHILD_REPORT(save.run);
    QVERIFY2(save.result.outcome == ListFileOutcome::Saved,
             qPrintable(SystemWords(save.result.error)));
    QCOMPARE(ReadBytes(file), expected);
    QCOMPARE(EntriesOf(QFileInfo(file).path()), QStringList{QFileInfo(file).fileName()});
    const Ownership after = OwnershipOf(file);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.owner, before.owner);
}

void TestListFile::reportsIncompleteFileInPlace() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    // The old file has 811 bytes and the new list 96. Were the old file the shorter one, the limit
    // would already stop the step that makes room, and the save would end as NotSaved with the old
    // bytes intact.
    const QString file =
        faults::PlaceListFile(scratch, Placement::ReadOnlyDirectory, JoinLines(PrimesUpTo(1000)));
    QVERIFY(!file.isEmpty());

    // The new list is shorter than the old file, so its room is there, and the
    // limit strikes only once 50 bytes of the old file are overwritten.
    const ChildSave save =
        WriteInChild(VectorList(PrimesTo100), {.fileSizeLimit = 50, .unprivileged = true});

    REQUIRE_CHILD_REPORT(save.run);
    // The bytes up to offset 50 are written before the limit gives EFBIG. The old list is lost by
    // then, so the outcome must be Incomplete: NotSaved would tell the user that the previous file
    // is still there.
    QCOMPARE(save.result.outcome, ListFileOutcome::Incomplete);
    // The error numbers are compared as the system's words for them, so that a failed check names
    // the error and not just a number.
    QCOMPARE(SystemWords(save.result.error), SystemWords(EFBIG));
    // Only what was written of the new list: no old line follows it.
    QCOMPARE(ReadBytes(file), PrimesTo100Bytes.left(50));
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

void TestListFile::refusesDirectoryInTheWay() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(QDir().mkdir(ListFileName));

    const ListFileResult result = WriteListFile(VectorList(PrimesTo10));

    // The save must fail with the directory left as it was and empty. A temporary file put into
    // it, or beside it, would be found by the checks below.
    QCOMPARE(result.outcome, ListFileOutcome::NotSaved);
    QCOMPARE(SystemWords(result.error), SystemWords(EISDIR));
    QVERIFY(QFileInfo(ListFileName).isDir());
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
    QVERIFY(EntriesOf(ListFileName).isEmpty());
}

void TestListFile::keepsPreviousFileWhenDiskFills_data() {
    QTest::addColumn<Placement>("placement");
    QTest::addColumn<qint64>("diskBytes"); // 0 for the disk that holds the temporary directories
    QTest::addColumn<rlim_t>("sizeLimit");
    QTest::addColumn<int>("primeLimit");
    QTest::addColumn<int>("error");
    // The primes to 4,000,000 take 2,458,798 bytes, more than one chunk of
    // any sensible write buffer, so the limit can strike the first write, a
    // later one, or the very last byte. A short list fails in its only write,
    // which a buffering writer would leave to the close.
    const auto writable = Placement::WritableDirectory;
    QTest::newRow("no byte fits") << writable << qint64{0} << rlim_t{0} << 4'000'000 << EFBIG;
    QTest::newRow("stops in the first 100,000 bytes")
        << writable << qint64{0} << rlim_t{100'000} << 4'000'000 << EFBIG;
    QTest::newRow("stops after 2,000,000 bytes")
        << writable << qint64{0} << rlim_t{2'000'000} << 4'000'000 << EFBIG;
    // The list has 2,458,798 bytes, so only its last byte is over the limit. A writer that
    // overlooks a short last write would report this save as done.
    QTest::newRow("one byte short")
        << writable << qint64{0} << rlim_t{2'458'797} << 4'000'000 << EFBIG;
    QTest::newRow("short list, stops after 50 bytes")
        << writable << qint64{0} << rlim_t{50} << 100 << EFBIG;
    QTest::newRow("small disk fills")
        << writable << SmallDiskBytes << RLIM_INFINITY << 4'000'000 << ENOSPC;
    // Written in place, the new list must be found not to fit before the
    // first old byte changes.
    QTest::newRow("read-only directory, no byte fits")
        << Placement::ReadOnlyDirectory << qint64{0} << rlim_t{0} << 4'000'000 << EFBIG;
    QTest::newRow("read-only directory, one byte short")
        << Placement::ReadOnlyDirectory << qint64{0} << rlim_t{2'458'797} << 4'000'000 << EFBIG;
    // The primes to 100,000 take 65,718 bytes. They must not fit on the small disk while the old
    // file of 811 bytes does, which ties this limit to SmallDiskBytes: change one only with an eye
    // on the other.
    QTest::newRow("read-only directory, small disk fills")
        << Placement::ReadOnlyDirectory << SmallDiskBytes << RLIM_INFINITY << 100'000 << ENOSPC;
    QTest::newRow("link into a read-only directory, small disk fills")
        << Placement::LinkIntoReadOnlyDirectory << SmallDiskBytes << RLIM_INFINITY << 100'000
        << ENOSPC;
}

void TestListFile::keepsPreviousFileWhenDiskFills() {
    QFETCH(Placement, placement);
    QFETCH(qint64, diskBytes);
    QFETCH(rlim_t, sizeLimit);
    QFETCH(int, primeLimit);
    QFETCH(int, error);
    // With diskBytes at 0 nothing needs to be mounted. Where a small disk is asked for and cannot
    // be mounted, the test is skipped, and this has to be settled before Entered() is checked,
    // which would count as a failure.
    ScratchDir scratch(diskBytes);
    if (scratch.MountFailure())
        SKIP_UNAVAILABLE(*scratch.MountFailure());
    QVERIFY(scratch.Entered());
    // The primes to 1000, 811 bytes, as in an old file that fits the small disk
    // with room to spare.
    const QByteArray previous = JoinLines(PrimesUpTo(1000));
    const QString file = faults::PlaceListFile(scratch, placement, previous);
    QVERIFY(!file.isEmpty());
    const Ownership before = OwnershipOf(file);

    // Past the size limit, the save fails and the child goes on to report.
    const ChildSave save =
        WriteInChild(PrimesUpTo(primeLimit), {.fileSizeLimit = sizeLimit, .unprivileged = true});

    REQUIRE_CHILD_REPORT(save.run);
    // NotSaved promises that the previous file is whole, so its size, bytes and mode are checked
    // in every row, also where the writer had to work in the old file itself.
    QCOMPARE(save.result.outcome, ListFileOutcome::NotSaved);
    QCOMPARE(SystemWords(save.result.error), SystemWords(error));
    const QByteArray left = ReadBytes(file);
    QCOMPARE(left.size(), previous.size());
    QCOMPARE(left, previous);
    QCOMPARE(OwnershipOf(file).mode, before.mode);
    QCOMPARE(EntriesOf(QFileInfo(file).path()), QStringList{QFileInfo(file).fileName()});
}

void TestListFile::failsWithoutWriteAccess_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QFile::Permissions>("fileBits");
    QTest::addColumn<QFile::Permissions>("directoryBits");

    // The bits are given both to the owner and to others, because the saver may be either,
    // depending on the user who runs the tests.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadOther;
    const QFile::Permissions writable = readOnly | QFile::WriteOwner | QFile::WriteOther;
    const QFile::Permissions searchable = QFile::ExeOwner | QFile::ExeOther;
    QTest::newRow("no file, read-only directory") << false << writable << (readOnly | searchable);
    // The directory would allow a new file to be moved over the old one, whatever the old one's
    // mode. The save must fail all the same: a file that the user may not write counts as
    // protected from being replaced too.
    QTest::newRow("read-only file, writable directory")
        << true << readOnly << (writable | searchable);
}

void TestListFile::failsWithoutWriteAccess() {
    QFETCH(bool, fileExists);
    QFETCH(QFile::Permissions, fileBits);
    QFETCH(QFile::Permissions, directoryBits);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    if (fileExists) {
        QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
        QVERIFY(QFile::setPermissions(ListFileName, fileBits));
    }
    // The directory gets its bits last, once the old file has been made in it, for a read-only
    // directory would take no file.
    QVERIFY(QFile::setPermissions(scratch.Path(), directoryBits));

    const ChildSave save = WriteInChild(VectorList(PrimesTo100), {.unprivileged = true});

    REQUIRE_CHILD_REPORT(save.run);
    QCOMPARE(save.result.outcome, ListFileOutcome::NotSaved);
    QCOMPARE(SystemWords(save.result.error), SystemWords(EACCES));
    QCOMPARE(EntriesOf(scratch.Path()), fileExists ? QStringList{ListFileName} : QStringList{});
    if (fileExists)
        QCOMPARE(ReadBytes(ListFileName), PrimesTo100Bytes);
}

void TestListFile::keepsPreviousFileWhenKilled() {
    // The list is far longer than a save could finish in the moment between the child's sign and
    // the kill.
    constexpr std::int64_t Lines = 20'000'000;
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
    // The child reports over this pipe from within the list that is being saved, so the kill
    // strikes during the save and not before it or after it.
    int fds[2];
    QVERIFY(::pipe(fds) == 0);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The line after this one is reached only if the save comes to an end. The exit code then
        // fails the check for SIGKILL below, and _exit keeps the child from running the cleanup of
        // the test process that it was copied from.
        WriteListFile(StallingList(Lines, fds[1]));
        ::_exit(1);
    }
    ::close(fds[1]);
    // This check must stay ahead of the kill. After a failed fork pid is -1, and kill with -1
    // signals every process that the user may signal.
    QVERIFY(pid > 0);
    char ready = 0;
    // The parent has closed its own writing end, so if the child dies early the read gives 0 and
    // does not wait for ever. The result is only kept here and checked after the kill and the
    // wait, so that no child is left running.
    const bool writing = ::read(fds[0], &ready, 1) == 1;
    ::kill(pid, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    QVERIFY(writing);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    QCOMPARE(ReadBytes(ListFileName), PrimesTo100Bytes);
    // Where the file system allows, the temporary file has no name until it
    // is complete, and the killed writer leaves nothing; elsewhere it leaves
    // one "recoad.txt.XXXXXX", which later saves pass over, since each picks
    // a fresh name.
    QStringList leftovers = EntriesOf(scratch.Path());
    // The old file must still be under its name and is taken out of the list. What remains may
    // only be a temporary file, told by the list file's name with a dot after it.
    leftovers.removeOne(ListFileName);
    for (const QString& name : leftovers)
        QVERIFY2(name.startsWith(QString::fromLatin1(ListFileName) + '.'), qPrintable(name));

    // A save after the kill must succeed with the leftovers still there, and must leave them as
    // they are: the names expected below are the same leftovers and the list file.
    const ListFileResult result = WriteListFile(VectorList(PrimesTo10));

    QVERIFY2(result.outcome == ListFileOutcome::Saved, qPrintable(SystemWords(result.error)));
    QCOMPARE(ReadBytes(ListFileName), PrimesTo10Bytes);
    QStringList expected = leftovers;
    expected.append(ListFileName);
    expected.sort();
    QCOMPARE(EntriesOf(scratch.Path()), expected);
}

// Each row makes one kind of system call fail in the child and says what the user is told and what
// the file then holds. The two must agree: NotSaved goes with the previous file or none,
// Incomplete with a damaged one, Unconfirmed with the whole new list.
void TestListFile::leavesWhatEachSystemCallFailureLeaves_data() {
    QTest::addColumn<Placement>("placement");
    QTest::addColumn<int>("previousLimit"); // the old file holds the primes to this
    QTest::addColumn<int>("limit");         // the new list holds the primes to this
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<ListFileOutcome>("outcome");
    QTest::addColumn<int>("error");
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
    const ListFileOutcome saved = ListFileOutcome::Saved;
    const ListFileOutcome notSaved = ListFileOutcome::NotSaved;
    const ListFileOutcome incomplete = ListFileOutcome::Incomplete;
    const ListFileOutcome unconfirmed = ListFileOutcome::Unconfirmed;
    // 811 bytes, in one block of a file system; 7,177 bytes, in two; 65,718
    // bytes; 96 bytes; and 1,250,881 bytes, more than one write of any
    // sensible writer.
    const int oneBlock = 1000;
    const int twoBlocks = 10'000;
    const int longer = 100'000;
    const int shorter = 100;
    const int manyChunks = 2'000'000;
    // The new list has 7,177 bytes against 811 in the old file, so the in-place rows that use both
    // have to lengthen the file.
    const int twoBlocksNew = 10'000;

    // Beside the old file: nothing is lost, whatever fails.
    QTest::newRow("write: EIO") << beside << oneBlock << twoBlocksNew
                                << Faults{Fail(WriteCalls, EIO, Target::File)} << notSaved << EIO
                                << Left::Previous;
    QTest::newRow("write: ENOSPC")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(WriteCalls, ENOSPC, Target::File)}
        << notSaved << ENOSPC << Left::Previous;
    QTest::newRow("write: EDQUOT")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(WriteCalls, EDQUOT, Target::File)}
        << notSaved << EDQUOT << Left::Previous;
    // The number at the end picks the call by its turn, here the second write. The list has
    // 1,250,881 bytes so that a second write takes place.
    QTest::newRow("second write: EIO")
        << beside << oneBlock << manyChunks << Faults{Fail(WriteCalls, EIO, Target::File, 2)}
        << notSaved << EIO << Left::Previous;
    QTest::newRow("data sync: EIO")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(SyncCalls, EIO, Target::File)}
        << notSaved << EIO << Left::Previous;
    // The names have been exchanged by the time the directory is synced, but the old file still
    // exists under the other name. It can be put back, which is why this row expects NotSaved with
    // the previous file.
    QTest::newRow("directory sync: EIO")
        << beside << oneBlock << twoBlocksNew << Faults{Fail(SyncCalls, EIO, Target::Directory)}
        << notSaved << EIO << Left::Previous;
    // There is no old file to exchange with, so undoing the save means taking the new name away
    // again, and the directory must end up empty.
    QTest::newRow("directory sync: EIO, no old file")
        << Placement::NoFile << oneBlock << twoBlocksNew
        << Faults{Fail(SyncCalls, EIO, Target::Directory)} << notSaved << EIO << Left::NoFile;
    // As on a file system that cannot exchange names: the old file is
    // replaced before the sync, and the failed sync cannot be undone.
    QTest::newRow("directory sync: EIO, names not exchanged")
        << beside << oneBlock << twoBlocksNew
        << Faults{Fail(RenameCalls, EINVAL, Target::Exchange),
                  Fail(SyncCalls, EIO, Target::Directory)}
        << unconfirmed << EIO << Left::NewList;
    QTest::newRow("rename: EIO") << beside << oneBlock << twoBlocksNew
                                 << Faults{Fail(RenameCalls, EIO)} << notSaved << EIO
                                 << Left::Previous;
    // A file without a name gets one through a link call. If that fails, nothing in the directory
    // has changed yet.
    QTest::newRow("link: EIO") << beside << oneBlock << twoBlocksNew << Faults{Fail(LinkCalls, EIO)}
                               << notSaved << EIO << Left::Previous;
    // Some file systems report a failed write only at the close. Its result must therefore count
    // as long as the old file can still be kept.
    QTest::newRow("close: EIO") << beside << oneBlock << twoBlocksNew
                                << Faults{Fail(CloseCalls, EIO, Target::File)} << notSaved << EIO
                                << Left::Previous;
    // As on a file system that holds no unnamed file, where the temporary
    // file has a name from the start.
    const InjectedFault noUnnamedFiles = Fail(OpenCalls, EOPNOTSUPP, Target::Unnamed);
    QTest::newRow("no unnamed files") << beside << oneBlock << twoBlocksNew
                                      << Faults{noUnnamedFiles} << saved << 0 << Left::NewList;
    // Here the temporary file has a name from the start and does not vanish with its descriptor.
    // The writer has to remove it after the failed write, which the check of the directory's
    // entries confirms.
    QTest::newRow("no unnamed files, write: EIO")
        << beside << oneBlock << twoBlocksNew
        << Faults{noUnnamedFiles, Fail(WriteCalls, EIO, Target::File)} << notSaved << EIO
        << Left::Previous;

    // In place, where the directory takes no new file.
    QTest::newRow("in place, reservation: ENOSPC")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(ReserveCalls, ENOSPC)} << notSaved
        << ENOSPC << Left::Previous;
    QTest::newRow("in place, reservation: EDQUOT")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(ReserveCalls, EDQUOT)} << notSaved
        << EDQUOT << Left::Previous;
    // Only the first reservation is interrupted, so trying again succeeds. EINTR must not reach
    // the user as a failed save.
    QTest::newRow("in place, reservation interrupted once: EINTR")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(ReserveCalls, EINTR, Target::Any, 1)}
        << saved << 0 << Left::NewList;
    // As on a file system without fallocate, where the C library's stand-in
    // reads the file back.
    QTest::newRow("in place, no fallocate, old file within one block")
        << inPlace << oneBlock << longer << Faults{Fail(ReserveCalls, EOPNOTSUPP)} << saved << 0
        << Left::NewList;
    QTest::newRow("in place, no fallocate, old file longer than a block")
        << inPlace << twoBlocks << longer << Faults{Fail(ReserveCalls, EOPNOTSUPP)} << saved << 0
        << Left::NewList;
    // Without fallocate, room is made by writing to the file, and these are the writes that fail.
    // None of the new list has been written yet, so the old one must come out unchanged.
    QTest::newRow("in place, no fallocate, disk full while reserving: ENOSPC")
        << inPlace << oneBlock << longer
        << Faults{Fail(ReserveCalls, EOPNOTSUPP), Fail(WriteCalls, ENOSPC, Target::File)}
        << notSaved << ENOSPC << Left::Previous;
    QTest::newRow("in place, lengthening: EIO")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(TruncateCalls, EIO, Target::File)}
        << notSaved << EIO << Left::Previous;
    // The first write fails with no old byte overwritten. If the file has been lengthened by then,
    // it must be cut back to its 811 bytes, or it would not count as the previous file.
    QTest::newRow("in place, write: ENOSPC")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(WriteCalls, ENOSPC, Target::File)}
        << notSaved << ENOSPC << Left::Previous;
    // One write has gone over the old file by now, so neither list is whole. What is left must be
    // a beginning of the new list.
    QTest::newRow("in place, second write: EIO")
        << inPlace << oneBlock << manyChunks << Faults{Fail(WriteCalls, EIO, Target::File, 2)}
        << incomplete << EIO << Left::PrefixOfNewList;
    // The 96 new bytes are in place but the cut from 7,177 bytes fails, so 7,081 bytes of old
    // lines follow the new list. This is the one row that expects such a mixture, and it must be
    // reported as Incomplete.
    QTest::newRow("in place, shortening: EIO")
        << inPlace << twoBlocks << shorter << Faults{Fail(TruncateCalls, EIO, Target::File)}
        << incomplete << EIO << Left::NewListOverPrevious;
    // All bytes are written, but the disk has not confirmed them. In place there is no old file to
    // go back to, unlike beside the old file, where the same fault gives NotSaved.
    QTest::newRow("in place, data sync: EIO")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(SyncCalls, EIO, Target::File)}
        << unconfirmed << EIO << Left::NewList;
    QTest::newRow("in place, close: EIO")
        << inPlace << oneBlock << twoBlocksNew << Faults{Fail(CloseCalls, EIO, Target::File)}
        << unconfirmed << EIO << Left::NewList;
    // Over a longer old file, whose end is gone by then, also with no list.
    const int noList = 1;
    // The limit of 1 stands for a list without entries. It takes the same path as the shorter
    // list, with a cut to 0 bytes in place of 96.
    for (const int limit : {shorter, noList}) {
        const char* list = limit == noList ? "empty list" : "shorter list";
        QTest::addRow("in place, data sync: EIO, %s", list)
            << inPlace << twoBlocks << limit << Faults{Fail(SyncCalls, EIO, Target::File)}
            << unconfirmed << EIO << Left::NewList;
        QTest::addRow("in place, close: EIO, %s", list)
            << inPlace << twoBlocks << limit << Faults{Fail(CloseCalls, EIO, Target::File)}
            << unconfirmed << EIO << Left::NewList;
    }
}

void TestListFile::leavesWhatEachSystemCallFailureLeaves() {
    QFETCH(Placement, placement);
    QFETCH(int, previousLimit);
    QFETCH(int, limit);
    QFETCH(Faults, faults);
    QFETCH(ListFileOutcome, outcome);
    QFETCH(int, error);
    QFETCH(Left, left);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const QByteArray previous = JoinLines(PrimesUpTo(previousLimit));
    const QString file = faults::PlaceListFile(scratch, placement, previous);
    QVERIFY(!file.isEmpty());
    const VectorList list = PrimesUpTo(limit);
    const QByteArray newList = JoinLines(list);

    // The faults are set for the child only, so the test's own calls, which place the file and
    // read it back, are not hit by them.
    const ChildSave save = WriteInChild(list, {.unprivileged = true, .faults = faults});

    REQUIRE_CHILD_REPORT(save.run);
    QCOMPARE(save.result.outcome, outcome);
    QCOMPARE(SystemWords(save.result.error), SystemWords(error));
    CompareLeft(file, left, previous, newList);
    // A check that fails within CompareLeft returns from that function only. Without this test the
    // code would go on here and add a second failure to the first.
    if (QTest::currentTestFailed())
        return;
    // No temporary file stays behind.
    const QStringList expected =
        left == Left::NoFile ? QStringList{} : QStringList{QFileInfo(file).fileName()};
    QCOMPARE(EntriesOf(QFileInfo(file).path()), expected);
}

void TestListFile::writesIntoDevicesAndPipesOnly_data() {
    QTest::addColumn<Node>("node");
    QTest::addColumn<int>("limit"); // the list holds the primes to this
    QTest::addColumn<ListFileOutcome>("outcome");
    QTest::addColumn<int>("error");
    // The node must keep its type and, for a device, its number. A save that moved a new file over
    // the name would leave a regular file in its place.
    QTest::addColumn<mode_t>("type");    // of the node afterwards
    QTest::addColumn<dev_t>("device");   // its device number, for a device
    QTest::addColumn<QByteArray>("got"); // what the pipe's reader got

    const ListFileOutcome saved = ListFileOutcome::Saved;
    const ListFileOutcome notSaved = ListFileOutcome::NotSaved;
    const ListFileOutcome noReader = ListFileOutcome::NoReader;
    QTest::newRow("link to a full device") << Node::LinkToFullDevice << 100 << notSaved << ENOSPC
                                           << mode_t{S_IFCHR} << makedev(1, 7) << QByteArray();
    QTest::newRow("link to a null device") << Node::LinkToNullDevice << 100 << saved << 0
                                           << mode_t{S_IFCHR} << makedev(1, 3) << QByteArray();
    QTest::newRow("pipe with a reader") << Node::PipeWithReader << 100 << saved << 0
                                        << mode_t{S_IFIFO} << dev_t{0} << PrimesTo100Bytes;
    // 65,718 bytes, more than the pipe holds before its reader takes them.
    QTest::newRow("pipe with a reader, more than the pipe holds")
        << Node::PipeWithReader << 100'000 << saved << 0 << mode_t{S_IFIFO} << dev_t{0}
        << JoinLines(PrimesUpTo(100'000));
    // An open for writing that does not wait gives ENXIO when nobody reads the pipe. One that
    // waits would hang the save until a reader comes, so this row also guards against a writer
    // that blocks.
    QTest::newRow("pipe without a reader") << Node::PipeWithoutReader << 100 << noReader << ENXIO
                                           << mode_t{S_IFIFO} << dev_t{0} << QByteArray();
    QTest::newRow("pipe without a reader, read-only folder")
        << Node::PipeWithoutReaderInReadOnlyFolder << 100 << noReader << ENXIO << mode_t{S_IFIFO}
        << dev_t{0} << QByteArray();
    // A list written here would go over whatever the device holds, so the device is refused,
    // unlike a character device.
    QTest::newRow("block device") << Node::BlockDevice << 100 << ListFileOutcome::BlockDeviceRefused
                                  << EINVAL << mode_t{S_IFBLK} << makedev(7, 0) << QByteArray();
    // What an open of a socket gives.
    QTest::newRow("socket") << Node::Socket << 100 << ListFileOutcome::SocketRefused << ENXIO
                            << mode_t{S_IFSOCK} << dev_t{0} << QByteArray();
    // The type is that of the link itself, since a loop leads to no file that could have one.
    QTest::newRow("link loop") << Node::LinkLoop << 100 << notSaved << ELOOP << mode_t{S_IFLNK}
                               << dev_t{0} << QByteArray();
}

void TestListFile::writesIntoDevicesAndPipesOnly() {
    QFETCH(Node, node);
    QFETCH(int, limit);
    QFETCH(ListFileOutcome, outcome);
    QFETCH(int, error);
    QFETCH(mode_t, type);
    QFETCH(dev_t, device);
    QFETCH(QByteArray, got);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const QString listFile = scratch.FilePath(ListFileName);
    const QByteArray listName = QFile::encodeName(listFile);
    // A link's target, or the list file's name itself.
    QString nodePath = listFile;
    QStringList entries{ListFileName};
    std::optional<PipeReader> reader;
    int socketFd = -1;
    switch (node) {
    case Node::LinkToFullDevice:
    case Node::LinkToNullDevice:
        nodePath = scratch.FilePath("device");
        if (const auto why = MakeDevice(nodePath, S_IFCHR, device))
            SKIP_UNAVAILABLE(*why);
        // The target is relative and is looked up from the directory of the link. Qt gives it back
        // as a full path, which is why it can be compared with nodePath at the end.
        QVERIFY(::symlink("device", listName) == 0);
        // The names are compared in order, and "device" sorts before the list file's name, as does
        // "other" in the link loop.
        entries.prepend("device");
        break;
    case Node::BlockDevice:
        if (const auto why = MakeDevice(listFile, S_IFBLK, device))
            SKIP_UNAVAILABLE(*why);
        break;
    case Node::PipeWithReader:
        QVERIFY(::mkfifo(listName, 0666) == 0);
        // The reader has to have the pipe open before the save starts. Otherwise this row would
        // end like the one without a reader.
        reader.emplace(listFile);
        QVERIFY(reader->Open());
        break;
    case Node::PipeWithoutReader:
        QVERIFY(::mkfifo(listName, 0666) == 0);
        break;
    case Node::PipeWithoutReaderInReadOnlyFolder:
        QVERIFY(::mkfifo(listName, 0666) == 0);
        // The mode comes after mkfifo, which has to add a name to the folder.
        QVERIFY(::chmod(QFile::encodeName(scratch.Path()), 0555) == 0);
        break;
    case Node::Socket: {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Relative, so that no long temporary path can overflow the address.
        std::strcpy(address.sun_path, ListFileName);
        // It is the bind that makes the socket's file in the scratch directory, under the list
        // file's name.
        QVERIFY(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        break;
    }
    case Node::LinkLoop:
        // The list file's name leads to "other" and "other" back to it, so following either one
        // never arrives at a file.
        QVERIFY(::symlink("other", listName) == 0);
        QVERIFY(::symlink(ListFileName, QFile::encodeName(scratch.FilePath("other"))) == 0);
        entries.prepend("other");
        break;
    }

    const ListFileResult result = WriteListFile(PrimesUpTo(limit));

    // Closed before the first check, since a failed check returns at once and would leave the
    // descriptor open. The socket's name stays in the directory after the close, so the checks
    // still find it.
    if (socketFd >= 0)
        ::close(socketFd);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(SystemWords(result.error), SystemWords(error));
    if (reader)
        QCOMPARE(reader->Got(), got);
    struct stat status {};
    // lstat does not follow links. For the link loop, stat would fail with ELOOP instead of
    // showing that the link is still there.
    QVERIFY(::lstat(QFile::encodeName(nodePath), &status) == 0);
    QCOMPARE(status.st_mode & S_IFMT, type);
    if (type == S_IFCHR || type == S_IFBLK)
        QCOMPARE(status.st_rdev, device);
    if (nodePath != listFile)
        QCOMPARE(QFileInfo(listFile).symLinkTarget(), nodePath);
    if (node == Node::LinkLoop)
        QCOMPARE(QFile::symLinkTarget(listFile), scratch.FilePath("other"));
    QCOMPARE(EntriesOf(scratch.Path()), entries);
}

void TestListFile::endsOnlyOnceFileIsWhole_data() {
    QTest::addColumn<Placement>("placement");
    // The error is 0 in all of these, so the call itself is not made to fail. Only the signal that
    // comes with it is of interest.
    QTest::addColumn<faults::InjectedFault>("landing"); // the call that the signal lands on
    using faults::Target;

    // 6,000,000 bytes: several writes of any sensible writer.
    struct Moment {
        const char* name;
        Placement placement;
        faults::InjectedFault landing;
    };
    const Placement beside = Placement::WritableDirectory;
    const Placement inPlace = Placement::ReadOnlyDirectory;
    // The moments follow the order of a save: five steps beside the old file and three in place.
    // The writes are hit at the third one, when part of the list is written and part is still to
    // come.
    const Moment moments[] = {
        {"beside, before the write", beside, {faults::OpenCalls, 0, Target::Unnamed, 1}},
        {"beside, during the write", beside, {faults::WriteCalls, 0, Target::File, 3}},
        {"beside, during the data sync", beside, {faults::SyncCalls, 0, Target::File, 1}},
        {"beside, as the names are exchanged",
         beside,
         {faults::RenameCalls, 0, Target::Exchange, 1}},
        {"beside, during the directory sync", beside, {faults::SyncCalls, 0, Target::Directory, 1}},
        {"in place, before the write", inPlace, {faults::ReserveCalls, 0, Target::Any, 1}},
        {"in place, during the write", inPlace, {faults::WriteCalls, 0, Target::File, 3}},
        {"in place, during the sync", inPlace, {faults::SyncCalls, 0, Target::File, 1}},
    };
    // Three signals at eight moments make 24 rows. The moment is copied in the inner loop because
    // the signal is filled in there, while the table itself stays constant.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        for (Moment moment : moments) {
            moment.landing.signal = signal;
            QTest::addRow("%s, %s", sigabbrev_np(signal), moment.name)
                << moment.placement << moment.landing;
        }
    }
}

void TestListFile::endsOnlyOnceFileIsWhole() {
    QFETCH(Placement, placement);
    QFETCH(faults::InjectedFault, landing);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const QString file = faults::PlaceListFile(scratch, placement, PrimesTo100Bytes);
    QVERIFY(!file.isEmpty());
    // 500,000 entries in 6,000,000 bytes come to 12 bytes a line. With a much shorter list there
    // might be no third write for the signal to land on.
    const CountingList list(500'000);

    const ChildSave save = WriteInChild(list, {.unprivileged = true, .faults = {landing}});

    // The child is expected to die of the signal and so sends no report. That is why only its
    // start and its end are looked at here, and not the result of the save as in the other tests.
    if (const std::optional<faults::Unavailable> failure = faults::ChildFailure(save.run))
        SKIP_UNAVAILABLE(*failure);
    // The signal waits for the save, then ends the child as it asks.
    QVERIFY2(save.run.signal == landing.signal, qPrintable(faults::DescribeEnd(save.run)));
    // The new list must be there in full, whichever step the signal landed on. The old 96 bytes
    // would mean that the save was given up, and a part of the list that it was cut off.
    const QByteArray left = ReadBytes(file);
    const QByteArray expected = list.Bytes();
    // The sizes come first because they say how much is missing, while the comparison of the bytes
    // only says that something differs.
    QCOMPARE(left.size(), expected.size());
    QVERIFY(left == expected);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

// Starts the tests with a QCoreApplication, so they need no display. The moc file is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestListFile)
#include "test_list_file.moc"
