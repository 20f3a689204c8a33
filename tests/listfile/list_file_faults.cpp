#include "list_file_faults.h"

#include "list_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace faults {

namespace {

// The first call moves the test process into a mount namespace of its own,
// whose mounts propagate nowhere. Only the calling thread moves: the test
// functions and the children they fork all run on it.
bool HaveOwnMounts() {
    static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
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

} // namespace

ScratchDir::ScratchDir(qint64 diskBytes) : previous_(QDir::currentPath()) {
    if (!dir_.isValid())
        return;
    if (diskBytes > 0) {
        const QByteArray options = "size=" + QByteArray::number(diskBytes) + ",mode=0700";
        mounted_ = HaveOwnMounts() && ::mount("tmpfs", QFile::encodeName(dir_.path()), "tmpfs",
                                              MS_NOSUID | MS_NODEV, options.constData()) == 0;
        mountFailed_ = !mounted_;
        if (mountFailed_)
            return;
    }
    entered_ = QDir::setCurrent(dir_.path());
}

ScratchDir::~ScratchDir() {
    QDir::setCurrent(previous_);
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()), MNT_DETACH);
    // A test may have made directories read-only; they must still be removable.
    const QFile::Permissions removable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFile::setPermissions(dir_.path(), removable);
    for (QDirIterator it(dir_.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        QFile::setPermissions(it.next(), removable);
}

ChildRun RunInChild(const ChildSetup& setup, const std::function<QByteArray()>& work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (setup.dropRoot && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NogroupId) != 0 || ::setuid(NobodyId) != 0))
            ::_exit(ChildCannotDropRoot);
        // Ignored, SIGXFSZ turns a write past the limit into EFBIG.
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(ChildCannotLimit);
        const QByteArray report = work();
        const bool sent = ::write(fds[1], report.data(), report.size()) == report.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ChildRun run;
    if (pid > 0) {
        run.report = ReadPipe(fds[0]);
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    ::close(fds[0]);
    return run;
}

QString PlaceListFile(const ScratchDir& scratch, Placement placement, const QByteArray& previous) {
    constexpr mode_t EveryoneWrites = 0666;
    constexpr mode_t EveryoneMakes = 0777;
    constexpr mode_t EveryoneReads = 0555;
    const QString listFile = scratch.FilePath(primora::ListFileName);
    QString file = listFile;
    QString directory = scratch.Path();
    if (placement == Placement::LinkIntoReadOnlyDirectory) {
        directory = scratch.FilePath("read-only");
        file = directory + "/kept.txt";
        if (!QDir().mkdir(directory) || !QFile::link(file, listFile))
            return {};
    }
    const mode_t directoryMode =
        placement == Placement::WritableDirectory ? EveryoneMakes : EveryoneReads;
    if (!WriteBytes(file, previous) || ::chmod(QFile::encodeName(file), EveryoneWrites) != 0 ||
        ::chmod(QFile::encodeName(directory), directoryMode) != 0)
        return {};
    // Other users reach the read-only directory through the scratch one.
    if (directory != scratch.Path() &&
        ::chmod(QFile::encodeName(scratch.Path()), EveryoneReads | S_IWUSR) != 0)
        return {};
    return file;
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

} // namespace faults
