#include "list_file_faults.h"

#include "list_file.h"
#include "proc_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace faults {

namespace {

QString SystemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteWhole(fd, text.data(), text.size());
    return ::close(fd) == 0 && written;
}

// Returns 0 or the system's error number. Where the process may set any user
// and group out here, as root may even without the privilege to mount, a
// helper that stays out here maps them all to themselves, so that files can
// still be given to other users; else the test's own user and group alone are
// mapped, all that a user may map without privilege.
int EnterUserNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int ready[2];
    if (::pipe(ready) != 0)
        return errno;
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::close(ready[1]);
        char entered = 0;
        const std::string process = "/proc/" + std::to_string(::getppid());
        constexpr char Everyone[] = "0 0 4294967295";
        ::_exit(::read(ready[0], &entered, 1) == 1 &&
                        WriteProcFile((process + "/uid_map").c_str(), Everyone) &&
                        WriteProcFile((process + "/gid_map").c_str(), Everyone)
                    ? 0
                    : 1);
    }
    ::close(ready[0]);
    const int error = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : errno;
    // Unless told, the helper exits without mapping, which the wait below sees.
    [[maybe_unused]] const bool told = error == 0 && ::write(ready[1], "e", 1) == 1;
    ::close(ready[1]);
    int status = 0;
    const bool mappedAll = helper > 0 && ::waitpid(helper, &status, 0) == helper &&
                           WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (error != 0 || mappedAll)
        return error;
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map",
                       std::to_string(uid) + ' ' + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map",
                       std::to_string(gid) + ' ' + std::to_string(gid) + " 1"))
        return errno;
    return 0;
}

struct MountPoint {
    QString path;
    QString type;
};

// The mount points in sight of this process.
std::vector<MountPoint> MountPointsInSight() {
    std::vector<MountPoint> points;
    QFile file("/proc/self/mountinfo");
    if (!file.open(QIODevice::ReadOnly))
        return points;
    for (const primora::Mount& mount : primora::ParseMountInfo(file.readAll().toStdString()))
        points.push_back(
            {QFile::decodeName(mount.mountPoint.c_str()), QString::fromStdString(mount.type)});
    return points;
}

bool MakePrivate(const QString& mountPoint) {
    return ::mount(nullptr, QFile::encodeName(mountPoint), nullptr, MS_REC | MS_PRIVATE, nullptr) ==
           0;
}

// A mount made under a shared mount would reach every peer of that mount,
// outside this namespace too, so the mount that the small file systems go
// under is made private first: the whole tree from the root where the root
// is a mount point; else, as in a chroot, the nearest mount point above the
// temporary directory; else a tmpfs in sight, which is for files like these;
// else a sysfs in sight, covered by a tmpfs of this namespace's own.
MountRoom MakeRoom() {
    const QString temporary = QDir::cleanPath(QDir::tempPath());
    if (MakePrivate("/"))
        return {std::nullopt, temporary};
    if (errno != EINVAL)
        return {Unavailable{false, "cannot make the mounts private: " + SystemWords(errno)}, {}};

    const std::vector<MountPoint> points = MountPointsInSight();
    QString nearest;
    for (const MountPoint& point : points) {
        if (temporary.startsWith(point.path + '/') && point.path.size() > nearest.size())
            nearest = point.path;
    }
    if (!nearest.isEmpty() && MakePrivate(nearest))
        return {std::nullopt, temporary};
    for (const MountPoint& point : points) {
        if (point.type == "tmpfs" && MakePrivate(point.path))
            return {std::nullopt, point.path};
    }
    for (const MountPoint& point : points) {
        if (point.type == "sysfs" && MakePrivate(point.path) &&
            ::mount("tmpfs", QFile::encodeName(point.path), "tmpfs", MS_NOSUID | MS_NODEV,
                    "mode=0755") == 0)
            return {std::nullopt, point.path};
    }
    return {Unavailable{true, "cannot mount: / is not a mount point here, and no other one in "
                              "sight takes a small file system"},
            {}};
}

} // namespace

const MountRoom& Room() {
    static const MountRoom room = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            const int refused = errno;
            // A user namespace gives the privilege to mount over its own mounts.
            if (const int error = EnterUserNamespace(); error != 0)
                return MountRoom{
                    Unavailable{true, "cannot mount: " + SystemWords(refused) +
                                          ", nor in a user namespace: " + SystemWords(error)},
                    {}};
        }
        return MakeRoom();
    }();
    return room;
}

namespace {

// Qt Test starts a watchdog thread before the first test, and a process with
// a second thread may not enter a user namespace: so this happens before main.
[[maybe_unused]] const MountRoom& RoomBeforeMain = Room();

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

bool DropPrivileges() {
    if (::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(NogroupId) == 0 &&
        ::setuid(NobodyId) == 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capset, &header, none) == 0;
}

// The filter passes the calls of any other architecture's numbering.
#if defined(__x86_64__)
constexpr std::uint32_t ThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t ThisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t ThisArchitecture = 0; // unknown: no filter
#endif

// Makes the injected faults happen: a seccomp filter on the calling thread
// hands each call of the system calls named to a supervising thread, which
// lets it run or fails it. The supervisor starts before the filter, so its own
// calls pass unfiltered.
class Injector final {
  public:
    explicit Injector(std::vector<InjectedFault> faults)
        : faults_(std::move(faults)), seen_(faults_.size()) {}
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;
    // The child ends with _exit, which takes the supervisor with it.
    ~Injector() {
        if (supervisor_.joinable())
            supervisor_.detach();
    }

    // Returns 0 or the system's error number.
    int Start() {
        std::promise<int> listener;
        supervisor_ = std::thread([this, handed = listener.get_future()]() mutable {
            const int fd = handed.get();
            if (fd >= 0)
                Supervise(fd);
        });
        const int fd = InstallFilter();
        const int error = fd >= 0 ? 0 : errno;
        listener.set_value(fd);
        if (fd < 0)
            supervisor_.join();
        return error;
    }
    // From now on every call runs.
    void Stop() { active_ = false; }

  private:
    int InstallFilter() const {
        if (ThisArchitecture == 0) {
            errno = ENOSYS;
            return -1;
        }
        std::vector<long> calls;
        for (const InjectedFault& fault : faults_)
            calls.insert(calls.end(), fault.calls.begin(), fault.calls.end());
        std::sort(calls.begin(), calls.end());
        calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
        std::vector<sock_filter> program = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ThisArchitecture, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        for (const long call : calls) {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return -1;
        return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                          SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
    }

    static bool Matches(const InjectedFault& fault, const seccomp_data& call) {
        if (std::find(fault.calls.begin(), fault.calls.end(), call.nr) == fault.calls.end())
            return false;
        // The supervisor shares the descriptors of the thread it watches.
        struct stat status {};
        const auto isA = [&](mode_t type) {
            return ::fstat(static_cast<int>(call.args[0]), &status) == 0 &&
                   (status.st_mode & S_IFMT) == type;
        };
        switch (fault.target) {
        case Target::Any:
            return true;
        case Target::File:
            return isA(S_IFREG);
        case Target::Directory:
            return isA(S_IFDIR);
        case Target::Exchange:
            return call.nr == SYS_renameat2 && (call.args[4] & RENAME_EXCHANGE) != 0;
        case Target::Unnamed: {
            // O_TMPFILE includes O_DIRECTORY, which alone means something else.
            constexpr std::uint64_t Unnamed = O_TMPFILE & ~O_DIRECTORY;
            return (call.args[call.nr == SYS_openat ? 2 : 1] & Unnamed) == Unnamed;
        }
        }
        return false;
    }

    // The error number that the call gets, or 0 to let it run.
    int Strike(const seccomp_data& call) {
        int error = 0;
        for (std::size_t at = 0; at < faults_.size(); ++at) {
            const InjectedFault& fault = faults_[at];
            if (!active_ || !Matches(fault, call))
                continue;
            ++seen_[at];
            if (fault.only != 0 && seen_[at] != fault.only)
                continue;
            // Pending while the call runs, unless the process ends first.
            if (fault.signal != 0)
                ::kill(::getpid(), fault.signal);
            else if (error == 0)
                error = fault.error;
        }
        return error;
    }

    void Supervise(int listener) {
        for (;;) {
            seccomp_notif request;
            std::memset(&request, 0, sizeof request);
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                return;
            }
            seccomp_notif_resp response;
            std::memset(&response, 0, sizeof response);
            response.id = request.id;
            if (const int error = Strike(request.data); error != 0)
                response.error = -error;
            else
                response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            // ENOENT: the call was interrupted meanwhile and is asked again.
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }

    const std::vector<InjectedFault> faults_;
    std::vector<int> seen_;
    std::atomic<bool> active_ = true;
    std::thread supervisor_;
};

[[noreturn]] void EndChild(int fd, int code, const QByteArray& report) {
    const bool sent = WriteWhole(fd, report.constData(), static_cast<std::size_t>(report.size()));
    ::_exit(sent ? code : 1);
}

} // namespace

ScratchDir::ScratchDir(qint64 diskBytes) : previous_(QDir::currentPath()) {
    QString base = QDir::tempPath();
    if (diskBytes > 0) {
        const MountRoom& room = Room();
        if (room.failure) {
            mountFailure_ = room.failure;
            return;
        }
        base = room.base;
    }
    dir_.emplace(base + "/scratch-XXXXXX");
    if (!dir_->isValid())
        return;
    if (diskBytes > 0) {
        const QByteArray options = "size=" + QByteArray::number(diskBytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_->path()), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
        if (!mounted_) {
            mountFailure_ =
                Unavailable{false, "cannot mount a small file system: " + SystemWords(errno)};
            return;
        }
    }
    entered_ = QDir::setCurrent(dir_->path());
}

ScratchDir::~ScratchDir() {
    QDir::setCurrent(previous_);
    if (!dir_)
        return;
    if (mounted_)
        ::umount2(QFile::encodeName(dir_->path()), MNT_DETACH);
    // A test may have made directories read-only; they must still be removable.
    const QFile::Permissions removable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFile::setPermissions(dir_->path(), removable);
    for (QDirIterator it(dir_->path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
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
        // Whatever the test process inherited from the one that started it,
        // and the handlers that Qt Test puts on the signals that end it.
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGXFSZ, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
            sigaddset(&ending, signal);
            ::signal(signal, SIG_DFL);
        }
        ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        if (setup.unprivileged && !DropPrivileges())
            EndChild(fds[1], ChildCannotDropPrivileges,
                     "cannot drop privileges: " + SystemWords(errno).toUtf8());
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            EndChild(fds[1], ChildCannotLimit,
                     "cannot limit the file size: " + SystemWords(errno).toUtf8());
        Injector injector(setup.faults);
        if (!setup.faults.empty()) {
            if (const int error = injector.Start(); error != 0)
                EndChild(fds[1], ChildCannotInject,
                         "cannot filter system calls: " + SystemWords(error).toUtf8());
        }
        const QByteArray report = work();
        injector.Stop();
        EndChild(fds[1], 0, report);
    }
    ::close(fds[1]);
    ChildRun run;
    if (pid > 0) {
        run.report = ReadPipe(fds[0]);
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.signal = WTERMSIG(status);
        }
    }
    ::close(fds[0]);
    return run;
}

std::optional<Unavailable> ChildFailure(const ChildRun& run) {
    switch (run.exitCode) {
    case ChildCannotInject:
        return Unavailable{true, QString::fromUtf8(run.report)};
    case ChildCannotDropPrivileges:
    case ChildCannotLimit:
        return Unavailable{false, QString::fromUtf8(run.report)};
    default:
        return std::nullopt;
    }
}

QString DescribeEnd(const ChildRun& run) {
    if (run.signal != 0)
        return QString("the child was killed by signal %1 (%2)")
            .arg(run.signal)
            .arg(QString::fromLocal8Bit(::strsignal(run.signal)));
    return QString("the child exited with status %1").arg(run.exitCode);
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
    const bool writable =
        placement == Placement::WritableDirectory || placement == Placement::NoFile;
    if (placement != Placement::NoFile &&
        (!WriteBytes(file, previous) || ::chmod(QFile::encodeName(file), EveryoneWrites) != 0))
        return {};
    if (::chmod(QFile::encodeName(directory), writable ? EveryoneMakes : EveryoneReads) != 0)
        return {};
    // Other users reach the read-only directory through the scratch one.
    if (directory != scratch.Path() &&
        ::chmod(QFile::encodeName(scratch.Path()), EveryoneReads | S_IWUSR) != 0)
        return {};
    return file;
}

std::optional<Unavailable> GiveAway(const QString& path, uid_t owner, gid_t group,
                                    const QString& what) {
    if (::lchown(QFile::encodeName(path), owner, group) == 0)
        return std::nullopt;
    QString reason =
        QString("cannot give %1 to another user or group: %2").arg(what, SystemWords(errno));
    if (errno == EINVAL)
        reason += " (the test's user namespace maps no other user)";
    return Unavailable{true, reason};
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
