// The list file writer against bytes written out by hand, and against faults
// caused for real: a directory in the way, a file size limit, a read-only
// directory or file, a symbolic link, and a writer killed partway.

#include "list_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using primora::ListFileName;
using primora::ListFileResult;
using primora::ListSource;
using primora::WriteListFile;

const QByteArray PrimesTo10Bytes = "2\r\n3\r\n5\r\n7\r\n";
const QByteArray PrimesTo100Bytes = "2\r\n3\r\n5\r\n7\r\n11\r\n13\r\n17\r\n19\r\n23\r\n29\r\n"
                                    "31\r\n37\r\n41\r\n43\r\n47\r\n53\r\n59\r\n61\r\n67\r\n71\r\n"
                                    "73\r\n79\r\n83\r\n89\r\n97\r\n";
const QStringList PrimesTo10 = {"2", "3", "5", "7"};
const QStringList PrimesTo100 = {"2",  "3",  "5",  "7",  "11", "13", "17", "19", "23",
                                 "29", "31", "37", "41", "43", "47", "53", "59", "61",
                                 "67", "71", "73", "79", "83", "89", "97"};

constexpr uid_t NobodyId = 65534;
constexpr int ChildCannotDropRoot = 3;
constexpr int ChildCannotLimit = 4;

class VectorList final : public ListSource {
  public:
    explicit VectorList(std::vector<std::string> entries) : entries_(std::move(entries)) {}
    explicit VectorList(const QStringList& entries) {
        for (const QString& entry : entries)
            entries_.push_back(entry.toStdString());
    }
    std::int64_t EntryCount() const override { return static_cast<std::int64_t>(entries_.size()); }
    std::string EntryText(std::int64_t index) const override {
        return entries_[static_cast<std::size_t>(index)];
    }

  private:
    std::vector<std::string> entries_;
};

// Hands out lines the way a list that formats into the writer's buffer may:
// a few at a time, and none when the first does not fit.
class InPlaceList final : public ListSource {
  public:
    explicit InPlaceList(const ListSource& list) : list_(list) {}
    std::int64_t EntryCount() const override { return list_.EntryCount(); }
    std::string EntryText(std::int64_t index) const override { return list_.EntryText(index); }
    std::int64_t CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                           std::size_t room, std::size_t& used) const override {
        used = 0;
        std::int64_t index = first;
        for (; index < EntryCount() && index - first < LinesPerCall; ++index) {
            const std::string line = list_.EntryText(index) + std::string(lineEnd);
            if (line.size() > room - used)
                break;
            used += line.copy(out + used, line.size());
        }
        return index - first;
    }

  private:
    static constexpr std::int64_t LinesPerCall = 7;
    const ListSource& list_;
};

// Writes through either way of reading the list.
ListFileResult WriteThrough(const ListSource& list, bool inPlace) {
    return inPlace ? WriteListFile(InPlaceList(list)) : WriteListFile(list);
}

// Primes by a sieve, a method independent of the program's search.
VectorList PrimesUpTo(int limit) {
    std::vector<bool> composite(static_cast<std::size_t>(limit) + 1);
    std::vector<std::string> primes;
    for (int candidate = 2; candidate <= limit; ++candidate) {
        if (composite[static_cast<std::size_t>(candidate)])
            continue;
        primes.push_back(std::to_string(candidate));
        for (std::int64_t multiple = std::int64_t{candidate} * candidate; multiple <= limit;
             multiple += candidate)
            composite[static_cast<std::size_t>(multiple)] = true;
    }
    return VectorList(std::move(primes));
}

// Makes a fresh temporary directory the current one for the object's life.
class ScratchDir final {
  public:
    ScratchDir() { entered_ = dir_.isValid() && QDir::setCurrent(dir_.path()); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        QDir::setCurrent(previous_);
        // A test may have made it read-only; it must still be removable.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool Entered() const { return entered_; }
    QString Path() const { return dir_.path(); }

  private:
    QString previous_ = QDir::currentPath();
    QTemporaryDir dir_;
    bool entered_ = false;
};

QStringList EntriesOf(const QString& path) {
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QString SystemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray JoinLines(const ListSource& list) {
    QByteArray bytes;
    for (std::int64_t index = 0; index < list.EntryCount(); ++index)
        bytes += QByteArray::fromStdString(list.EntryText(index)) + "\r\n";
    return bytes;
}

// Reads everything until the other end is closed.
QByteArray ReadPipe(int fd) {
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            return bytes;
    }
}

struct ChildSetup {
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Root ignores permission bits, so a root test writes as nobody instead.
    bool dropRoot = false;
};

struct ChildRun {
    int exitCode = -1;
    ListFileResult result;
};

// Runs WriteListFile in a forked child, so that its file size limit and user
// stay out of the test process.
ChildRun WriteInChild(const ListSource& list, const ChildSetup& setup) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (setup.dropRoot && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0))
            ::_exit(ChildCannotDropRoot);
        // Ignored, SIGXFSZ turns a write past the limit into EFBIG, as a full
        // disk turns it into ENOSPC.
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(ChildCannotLimit);
        const ListFileResult result = WriteListFile(list);
        const QByteArray report = (result.saved ? "1" : "0") + result.reason.toUtf8();
        const bool sent = ::write(fds[1], report.data(), report.size()) == report.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ChildRun run;
    if (pid > 0) {
        const QByteArray report = ReadPipe(fds[0]);
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        if (!report.isEmpty())
            run.result = {report.front() == '1', QString::fromUtf8(report.mid(1))};
    }
    ::close(fds[0]);
    return run;
}

// Ten-digit entries counted up from a fixed start. Halfway it tells the test,
// through a pipe, that the file is being written, and goes on; at the last
// entry it waits to be killed, so the save can never complete.
class StallingList final : public ListSource {
  public:
    StallingList(std::int64_t count, int readyFd) : count_(count), readyFd_(readyFd) {}
    std::int64_t EntryCount() const override { return count_; }
    std::string EntryText(std::int64_t index) const override {
        if (index == count_ / 2)
            static_cast<void>(::write(readyFd_, "w", 1));
        if (index == count_ - 1) {
            for (;;)
                ::pause();
        }
        return std::to_string(FirstEntry + index);
    }

  private:
    static constexpr std::int64_t FirstEntry = 1'000'000'000;
    std::int64_t count_ = 0;
    int readyFd_ = -1;
};

} // namespace

class TestListFile final : public QObject {
    Q_OBJECT

  private slots:
    void writesExactBytes_data();
    void writesExactBytes();
    void replacesExistingFile_data();
    void replacesExistingFile();
    void writesIdenticalFilesTwice();
    void writesLongList_data();
    void writesLongList();
    void keepsPermissionBits();
    void followsSymbolicLink();
    void writesInPlaceInReadOnlyDirectory_data();
    void writesInPlaceInReadOnlyDirectory();

    void refusesDirectoryInTheWay();
    void keepsPreviousFileWhenDiskFills_data();
    void keepsPreviousFileWhenDiskFills();
    void failsWithoutWriteAccess_data();
    void failsWithoutWriteAccess();
    void keepsPreviousFileWhenKilled();
    void buildsNotSavedMessage();
};

void TestListFile::writesExactBytes_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty list") << QStringList{} << false << QByteArray{};
    QTest::newRow("primes to 2") << QStringList{"2"} << false << QByteArray("2\r\n");
    QTest::newRow("primes to 10") << PrimesTo10 << false << PrimesTo10Bytes;
    QTest::newRow("primes to 100") << PrimesTo100 << false << PrimesTo100Bytes;
    QTest::newRow("primes to 100, copied in place") << PrimesTo100 << true << PrimesTo100Bytes;
    // Lines of 3 bytes end 1 or 2 bytes short of any power-of-two boundary,
    // so a chunk fills with its last line end reaching past it.
    const QStringList sevens(1'000'000, "7");
    const QByteArray sevenLines = QByteArray("7\r\n").repeated(1'000'000);
    QTest::newRow("1,000,000 one-digit entries") << sevens << false << sevenLines;
    QTest::newRow("1,000,000 one-digit entries, copied in place") << sevens << true << sevenLines;
    // Longer than any sensible write buffer, between two short entries.
    const QString longEntry(3'000'000, '7');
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

    const ListFileResult result = WriteThrough(VectorList(entries), inPlace);

    QVERIFY2(result.saved, qPrintable(result.reason));
    QVERIFY(result.reason.isEmpty());
    QCOMPARE(ReadBytes(ListFileName), expected);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

void TestListFile::replacesExistingFile_data() {
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("expected");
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

    QVERIFY2(result.saved, qPrintable(result.reason));
    QCOMPARE(ReadBytes(ListFileName), expected);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

void TestListFile::writesIdenticalFilesTwice() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const VectorList list(PrimesTo100);

    QVERIFY(WriteListFile(list).saved);
    const QByteArray first = ReadBytes(ListFileName);
    QVERIFY(WriteListFile(list).saved);

    QCOMPARE(ReadBytes(ListFileName), first);
    QCOMPARE(first, PrimesTo100Bytes);
}

void TestListFile::writesLongList_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("lines");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QByteArray>("lastLine");
    // Sizes from the published prime counts below 10, 100, ... and the limit,
    // at digits + 2 bytes a line. The primes to 4,000,000 fill more than one
    // chunk of any sensible write buffer.
    QTest::newRow("32,767 entries, primes to 386083")
        << 386'083 << false << 32'767 << qint64{251'118} << QByteArray("386083\r\n");
    QTest::newRow("past 32,767 entries, primes to 400000")
        << 400'000 << false << 33'860 << qint64{259'862} << QByteArray("399989\r\n");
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
    QCOMPARE(list.EntryCount(), lines);

    QVERIFY(WriteThrough(list, inPlace).saved);

    const QByteArray written = ReadBytes(ListFileName);
    QCOMPARE(written.size(), bytes);
    QCOMPARE(written.count("\r\n"), lines);
    QVERIFY(written.endsWith(lastLine));
    QCOMPARE(written, JoinLines(list));
}

void TestListFile::keepsPermissionBits() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const QFile::Permissions bits = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
    QVERIFY(QFile::setPermissions(ListFileName, bits));
    const QFile::Permissions before = QFile::permissions(ListFileName);

    QVERIFY(WriteListFile(VectorList(PrimesTo10)).saved);

    QCOMPARE(QFile::permissions(ListFileName), before);
    QCOMPARE(ReadBytes(ListFileName), PrimesTo10Bytes);
}

void TestListFile::followsSymbolicLink() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath("kept.txt");
    QVERIFY(WriteBytes(target, PrimesTo100Bytes));
    QVERIFY(QFile::link(target, ListFileName));

    const ListFileResult result = WriteListFile(VectorList(PrimesTo10));

    QVERIFY2(result.saved, qPrintable(result.reason));
    QCOMPARE(ReadBytes(target), PrimesTo10Bytes);
    QCOMPARE(QFileInfo(ListFileName).symLinkTarget(), target);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
    QCOMPARE(EntriesOf(elsewhere.path()), QStringList{"kept.txt"});
}

void TestListFile::writesInPlaceInReadOnlyDirectory_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty list over primes to 100") << QStringList{} << QByteArray{};
    QTest::newRow("primes to 10 over primes to 100") << PrimesTo10 << PrimesTo10Bytes;
}

void TestListFile::writesInPlaceInReadOnlyDirectory() {
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, expected);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
    QVERIFY(QFile::setPermissions(ListFileName, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadOther | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(scratch.Path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));

    const ChildRun run = WriteInChild(VectorList(entries), {.dropRoot = true});

    if (run.exitCode == ChildCannotDropRoot)
        QSKIP("cannot switch to an unprivileged user here");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.result.saved, qPrintable(run.result.reason));
    QCOMPARE(ReadBytes(ListFileName), expected);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

void TestListFile::refusesDirectoryInTheWay() {
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(QDir().mkdir(ListFileName));

    const ListFileResult result = WriteListFile(VectorList(PrimesTo10));

    QVERIFY(!result.saved);
    QVERIFY(!result.reason.isEmpty());
    QVERIFY(QFileInfo(ListFileName).isDir());
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
    QVERIFY(EntriesOf(ListFileName).isEmpty());
}

void TestListFile::keepsPreviousFileWhenDiskFills_data() {
    QTest::addColumn<int>("primeLimit");
    QTest::addColumn<rlim_t>("sizeLimit");
    // The primes to 4,000,000 take 2,458,798 bytes, more than one chunk of
    // any sensible write buffer, so the limit can strike the first write, a
    // later one, or the very last byte. A short list fails in its only write,
    // which a buffering writer would leave to commit().
    QTest::newRow("no byte fits") << 4'000'000 << rlim_t{0};
    QTest::newRow("stops in the first 100,000 bytes") << 4'000'000 << rlim_t{100'000};
    QTest::newRow("stops after 2,000,000 bytes") << 4'000'000 << rlim_t{2'000'000};
    QTest::newRow("one byte short") << 4'000'000 << rlim_t{2'458'797};
    QTest::newRow("short list, stops after 50 bytes") << 100 << rlim_t{50};
}

void TestListFile::keepsPreviousFileWhenDiskFills() {
    QFETCH(int, primeLimit);
    QFETCH(rlim_t, sizeLimit);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));

    const ChildRun run = WriteInChild(PrimesUpTo(primeLimit), {.fileSizeLimit = sizeLimit});

    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.result.saved);
    QCOMPARE(run.result.reason, SystemWords(EFBIG));
    QCOMPARE(ReadBytes(ListFileName), PrimesTo100Bytes);
    QCOMPARE(EntriesOf(scratch.Path()), QStringList{ListFileName});
}

void TestListFile::failsWithoutWriteAccess_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QFile::Permissions>("fileBits");
    QTest::addColumn<QFile::Permissions>("directoryBits");
    QTest::addColumn<rlim_t>("sizeLimit");
    // 0 where the words are Qt's own rather than the system's.
    QTest::addColumn<int>("systemError");
    QTest::addColumn<bool>("previousKept");

    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadOther;
    const QFile::Permissions writable = readOnly | QFile::WriteOwner | QFile::WriteOther;
    const QFile::Permissions searchable = QFile::ExeOwner | QFile::ExeOther;
    QTest::newRow("no file, read-only directory")
        << false << writable << (readOnly | searchable) << RLIM_INFINITY << EACCES << true;
    QTest::newRow("read-only file, writable directory")
        << true << readOnly << (writable | searchable) << RLIM_INFINITY << 0 << true;
    // Written in place, the old content is gone; the failure is still told.
    QTest::newRow("in place, disk fills")
        << true << writable << (readOnly | searchable) << rlim_t{50} << EFBIG << false;
}

void TestListFile::failsWithoutWriteAccess() {
    QFETCH(bool, fileExists);
    QFETCH(QFile::Permissions, fileBits);
    QFETCH(QFile::Permissions, directoryBits);
    QFETCH(rlim_t, sizeLimit);
    QFETCH(int, systemError);
    QFETCH(bool, previousKept);
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    if (fileExists) {
        QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
        QVERIFY(QFile::setPermissions(ListFileName, fileBits));
    }
    QVERIFY(QFile::setPermissions(scratch.Path(), directoryBits));

    const ChildRun run =
        WriteInChild(VectorList(PrimesTo100), {.fileSizeLimit = sizeLimit, .dropRoot = true});

    if (run.exitCode == ChildCannotDropRoot)
        QSKIP("cannot switch to an unprivileged user here");
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.result.saved);
    if (systemError != 0)
        QCOMPARE(run.result.reason, SystemWords(systemError));
    else
        QVERIFY(!run.result.reason.isEmpty());
    QCOMPARE(EntriesOf(scratch.Path()), fileExists ? QStringList{ListFileName} : QStringList{});
    if (fileExists && previousKept)
        QCOMPARE(ReadBytes(ListFileName), PrimesTo100Bytes);
}

void TestListFile::keepsPreviousFileWhenKilled() {
    constexpr std::int64_t Lines = 20'000'000;
    ScratchDir scratch;
    QVERIFY(scratch.Entered());
    QVERIFY(WriteBytes(ListFileName, PrimesTo100Bytes));
    int fds[2];
    QVERIFY(::pipe(fds) == 0);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        WriteListFile(StallingList(Lines, fds[1]));
        ::_exit(1);
    }
    ::close(fds[1]);
    QVERIFY(pid > 0);
    char ready = 0;
    const bool writing = ::read(fds[0], &ready, 1) == 1;
    ::kill(pid, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    QVERIFY(writing);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    QCOMPARE(ReadBytes(ListFileName), PrimesTo100Bytes);
    // Where the file system allows, Qt's temporary file has no name until it
    // is put in place, and the killed writer leaves nothing; elsewhere it
    // leaves one "recoad.txt.XXXXXX", which later saves pass over, since each
    // picks a fresh name.
    QStringList leftovers = EntriesOf(scratch.Path());
    leftovers.removeOne(ListFileName);
    for (const QString& name : leftovers)
        QVERIFY2(name.startsWith(QString::fromLatin1(ListFileName) + '.'), qPrintable(name));

    const ListFileResult result = WriteListFile(VectorList(PrimesTo10));

    QVERIFY2(result.saved, qPrintable(result.reason));
    QCOMPARE(ReadBytes(ListFileName), PrimesTo10Bytes);
    QStringList expected = leftovers;
    expected.append(ListFileName);
    expected.sort();
    QCOMPARE(EntriesOf(scratch.Path()), expected);
}

void TestListFile::buildsNotSavedMessage() {
    QCOMPARE(primora::NotSavedMessage(SystemWords(ENOSPC)),
             QString("The list could not be saved to recoad.txt: No space left on device"));
    // A reason that looks like a placeholder is shown as it is.
    QCOMPARE(primora::NotSavedMessage("%1 %2"),
             QString("The list could not be saved to recoad.txt: %1 %2"));
}

QTEST_GUILESS_MAIN(TestListFile)
#include "test_list_file.moc"
