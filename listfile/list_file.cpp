#include "list_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace primora {

namespace {

// Large enough that the system call per chunk costs next to nothing beside
// copying the bytes.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
constexpr std::string_view LineEnd = "\r\n";
constexpr mode_t PermissionBits = 07777;
// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinksFollowed = 40;
// Tries at a free temporary name before giving up with EEXIST.
constexpr int NameTries = 100;

class FileDescriptor final {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    // On a path that has already failed, or one whose close cannot fail.
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // 0, or the system's error number. Never retried: Linux frees the
    // descriptor even when close reports an error.
    int Close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

  private:
    int fd_ = -1;
};

// Runs `call`, which returns 0 or -1 with errno set, again while a signal
// interrupts it; returns 0 or the system's error number.
template <typename Call> int Retried(Call call) {
    for (;;) {
        if (call() == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// A write past the file size limit raises SIGXFSZ, and one into a pipe that
// its reader has closed raises SIGPIPE; the default action of each ends the
// program. Both go to the writing thread, so held blocked on it while saving,
// they are taken back unseen and the write fails with EFBIG or EPIPE alone. A
// caller that blocks one itself keeps it.
class WriteSignalsHeld final {
  public:
    WriteSignalsHeld() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGXFSZ);
        sigaddset(&signals_, SIGPIPE);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &signals_, &before);
        for (const int signal : {SIGXFSZ, SIGPIPE}) {
            if (sigismember(&before, signal) == 1)
                sigdelset(&signals_, signal);
        }
    }
    WriteSignalsHeld(const WriteSignalsHeld&) = delete;
    WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;
    ~WriteSignalsHeld() {
        const timespec noWait{};
        int taken = 0;
        do
            taken = sigtimedwait(&signals_, nullptr, &noWait);
        while (taken > 0 || (taken < 0 && errno == EINTR));
        pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
    }

  private:
    sigset_t signals_{};
};

// The signals that ask a program to end, as a logout, a closed terminal or
// Ctrl+C sends them.
constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::size_t TerminationSignalCount = std::size(TerminationSignals);

// One bit for each termination signal that arrived while held.
std::atomic<unsigned> arrivedSignals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "set from a signal handler");

void NoteArrival(int signal) {
    arrivedSignals.fetch_or(1U << signal);
}

// Holds the termination signals off while the file is between two states, so
// that the old list or the whole new one is left, and then lets each that
// arrived act as it asks: most often the program ends, by that signal. Sent to
// the process, such a signal may go to any of its threads, so blocking it on
// the saving thread would not hold it: a handler of the whole process notes
// it instead. An ignored signal stays ignored.
class TerminationHeld final {
  public:
    TerminationHeld() {
        struct sigaction noting {};
        noting.sa_handler = NoteArrival;
        noting.sa_flags = SA_RESTART;
        sigemptyset(&noting.sa_mask);
        for (const int signal : TerminationSignals)
            sigaddset(&noting.sa_mask, signal);
        for (std::size_t at = 0; at < TerminationSignalCount; ++at) {
            const int signal = TerminationSignals[at];
            if (::sigaction(signal, nullptr, &previous_[at]) != 0)
                continue;
            const bool ignored =
                (previous_[at].sa_flags & SA_SIGINFO) == 0 && previous_[at].sa_handler == SIG_IGN;
            held_[at] = !ignored && ::sigaction(signal, &noting, nullptr) == 0;
        }
    }
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;
    ~TerminationHeld() { Release(); }

    // Puts back what each signal did before, then raises those that arrived.
    void Release() {
        for (std::size_t at = 0; at < TerminationSignalCount; ++at) {
            if (held_[at])
                ::sigaction(TerminationSignals[at], &previous_[at], nullptr);
        }
        const unsigned arrived = arrivedSignals.exchange(0);
        for (std::size_t at = 0; at < TerminationSignalCount; ++at) {
            if (held_[at] && (arrived & (1U << TerminationSignals[at])) != 0)
                ::raise(TerminationSignals[at]);
            held_[at] = false;
        }
    }

  private:
    struct sigaction previous_[TerminationSignalCount] {};
    bool held_[TerminationSignalCount] = {};
};

// Hands the file's bytes to `put` in order, a chunk or a long line at a time,
// and stops as soon as `put` returns false; returns whether it got through.
template <typename Put> bool ForEachPiece(const ListSource& list, char* chunk, Put put) {
    const std::int64_t count = list.EntryCount();
    for (std::int64_t index = 0; index < count;) {
        std::size_t used = 0;
        const std::int64_t copied = list.CopyLines(index, LineEnd, chunk, ChunkBytes, used);
        if (copied > 0) {
            if (!put(chunk, used))
                return false;
            index += copied;
            continue;
        }
        // A line longer than a whole chunk goes out on its own.
        const std::string text = list.EntryText(index);
        if (!put(text.data(), text.size()) || !put(LineEnd.data(), LineEnd.size()))
            return false;
        ++index;
    }
    return true;
}

off_t ListBytes(const ListSource& list, char* chunk) {
    off_t size = 0;
    ForEachPiece(list, chunk, [&size](const char*, std::size_t bytes) {
        size += static_cast<off_t>(bytes);
        return true;
    });
    return size;
}

// The offset at which a device or a pipe is written: its own position.
constexpr off_t Streamed = -1;

// Writes all of `size` bytes at `offset`; returns 0 or the system's error
// number, with `written` counting the bytes that reached the file.
int WriteAll(int fd, const char* data, std::size_t size, off_t offset, off_t& written) {
    while (size > 0) {
        const ssize_t done =
            offset == Streamed ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        // A file, a device or a pipe takes at least one byte unless it fails.
        if (done == 0)
            return EIO;
        data += done;
        size -= static_cast<std::size_t>(done);
        if (offset != Streamed)
            offset += done;
        written += done;
    }
    return 0;
}

// Writes the bytes of the list that lie from `from` up to `to` in the file, at
// their own offsets; returns 0 or the system's error number, with `written`
// counting the bytes that reached the file.
int WriteRange(const ListSource& list, char* chunk, int fd, off_t from, off_t to, off_t& written) {
    off_t at = 0;
    int error = 0;
    ForEachPiece(list, chunk, [&](const char* data, std::size_t size) {
        const off_t start = at;
        at += static_cast<off_t>(size);
        if (start >= to)
            return false;
        if (at <= from)
            return true;
        const off_t skip = start < from ? from - start : 0;
        const off_t end = at < to ? at : to;
        error = WriteAll(fd, data + skip, static_cast<std::size_t>(end - start - skip),
                         start + skip, written);
        return error == 0;
    });
    return error;
}

// The directory's descriptor, for reading where the process may read it, so
// that it can be synced; else for looking up names in it only.
FileDescriptor OpenDirectory(int at, const char* path, bool& syncable) {
    syncable = true;
    FileDescriptor directory(::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.Valid() && errno == EACCES) {
        syncable = false;
        directory = FileDescriptor(::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return directory;
}

// The kernel's rule for fs.protected_symlinks (may_follow_link): a link in a
// sticky directory that every user may write is followed only when it belongs
// to the user following it or to the directory's owner. The kernel compares
// the file system user id, which is the effective one in a process that never
// calls setfsuid, as this program does not.
bool MayFollow(const struct stat& link, const struct stat& directory) {
    constexpr mode_t Shared = S_ISVTX | S_IWOTH;
    return link.st_uid == ::geteuid() || (directory.st_mode & Shared) != Shared ||
           link.st_uid == directory.st_uid;
}

// Where the list file's name leads: the directory that holds the entry, its
// name there, and what the entry is, if it exists.
struct Place {
    FileDescriptor directory;
    bool syncable = false;
    std::string name = ListFileName;
    bool exists = false;
    struct stat entry {};
};

// Follows the list file's name through symbolic links as the kernel would;
// returns why it stopped short, if it did. Each link is read, not opened: the
// lookup of the directory that its target names is the kernel's own, and so
// is the rule for any link on that way.
std::optional<ListFileResult> FindPlace(Place& place) {
    place.directory = OpenDirectory(AT_FDCWD, ".", place.syncable);
    if (!place.directory.Valid())
        return ListFileResult{ListFileOutcome::NotSaved, errno};
    for (int followed = 0;; ++followed) {
        if (::fstatat(place.directory.Get(), place.name.c_str(), &place.entry,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return ListFileResult{ListFileOutcome::NotSaved, errno};
            place.exists = false;
            return std::nullopt;
        }
        place.exists = true;
        if (!S_ISLNK(place.entry.st_mode))
            return std::nullopt;
        if (followed == MaxLinksFollowed)
            return ListFileResult{ListFileOutcome::NotSaved, ELOOP};
        struct stat directory {};
        if (::fstat(place.directory.Get(), &directory) != 0)
            return ListFileResult{ListFileOutcome::NotSaved, errno};
        if (!MayFollow(place.entry, directory))
            return ListFileResult{ListFileOutcome::LinkRefused, EACCES};

        char target[PATH_MAX];
        const ssize_t length =
            ::readlinkat(place.directory.Get(), place.name.c_str(), target, sizeof target);
        if (length < 0)
            return ListFileResult{ListFileOutcome::NotSaved, errno};
        if (static_cast<std::size_t>(length) == sizeof target)
            return ListFileResult{ListFileOutcome::NotSaved, ENAMETOOLONG};
        const std::string_view text(target, static_cast<std::size_t>(length));
        const std::size_t slash = text.rfind('/');
        std::string name(slash == std::string_view::npos ? text : text.substr(slash + 1));
        if (name.empty() || name == "." || name == "..")
            return ListFileResult{ListFileOutcome::NotSaved, EISDIR};
        std::string where = slash == std::string_view::npos ? std::string(".")
                            : slash == 0                    ? std::string("/")
                                                            : std::string(text.substr(0, slash));
        FileDescriptor next = OpenDirectory(place.directory.Get(), where.c_str(), place.syncable);
        if (!next.Valid())
            return ListFileResult{ListFileOutcome::NotSaved, errno};
        place.directory = std::move(next);
        place.name = std::move(name);
    }
}

// Gives the new file the old one's owner, group and mode; a user who is not
// root may pass on only a group of theirs. Returns 0 or the system's error.
int TakeOwnerAndMode(int fd, const struct stat& old) {
    // Where neither may be passed on, the file stays the saver's.
    [[maybe_unused]] const bool passedOn = ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
                                           ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    // After fchown, which clears the set-id bits.
    return ::fchmod(fd, old.st_mode & PermissionBits) == 0 ? 0 : errno;
}

// The name need not be secret, only new: O_EXCL and linkat refuse one taken.
std::string TemporaryName(const std::string& name) {
    static constexpr std::string_view Letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::minstd_rand random(static_cast<std::uint_fast32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
    std::uniform_int_distribution<std::size_t> pick(0, Letters.size() - 1);
    std::string temporary = name + ".XXXXXX";
    for (std::size_t at = temporary.size() - 6; at < temporary.size(); ++at)
        temporary[at] = Letters[pick(random)];
    return temporary;
}

// Gives a fresh name in the directory to the file that `make` creates there
// under the name it is given; returns 0 or the system's error number, with
// `name` empty on failure.
template <typename Make> int UnderFreshName(const Place& place, std::string& name, Make make) {
    int error = EEXIST;
    for (int tries = 0; tries < NameTries && error == EEXIST; ++tries) {
        name = TemporaryName(place.name);
        if (make(name.c_str()) == 0)
            return 0;
        error = errno;
    }
    name.clear();
    return error;
}

// The file that the new list is written to, beside the old one. Unnamed, a
// process that dies while writing leaves nothing of it.
struct Temporary {
    FileDescriptor file;
    bool unnamed = false;
    std::string name; // empty while unnamed
};

std::string ProcessFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Returns 0 or the system's error number.
int CreateTemporary(const Place& place, Temporary& temporary) {
    constexpr mode_t EveryoneMayWrite = 0666; // less the umask
    const int at = place.directory.Get();
    temporary.file =
        FileDescriptor(::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, EveryoneMayWrite));
    if (temporary.file.Valid()) {
        // It can be named only through /proc, which a chroot may lack.
        if (::access(ProcessFdPath(temporary.file.Get()).c_str(), F_OK) == 0) {
            temporary.unnamed = true;
            return 0;
        }
        temporary.file = FileDescriptor();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // EISDIR and EINVAL mean a kernel without unnamed files.
        return errno;
    }
    return UnderFreshName(place, temporary.name, [&](const char* name) {
        temporary.file = FileDescriptor(
            ::openat(at, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, EveryoneMayWrite));
        return temporary.file.Valid() ? 0 : -1;
    });
}

// Puts the complete temporary file in the old one's place and syncs the
// directory; `error` is the first failure so far.
ListFileResult Replace(Place& place, Temporary& temporary, int error) {
    const int at = place.directory.Get();
    const char* name = place.name.c_str();
    if (error == 0 && temporary.unnamed)
        error = UnderFreshName(place, temporary.name, [&](const char* fresh) {
            return ::linkat(AT_FDCWD, ProcessFdPath(temporary.file.Get()).c_str(), at, fresh,
                            AT_SYMLINK_FOLLOW);
        });
    // Closed before it takes the name: a failure here must leave the old file.
    if (const int closed = temporary.file.Close(); error == 0)
        error = closed;
    // Exchanged, the old file stays under the temporary name until the
    // directory is synced, so that a failed sync can be undone.
    bool exchanged = false;
    if (error == 0 && place.exists) {
        exchanged = ::renameat2(at, temporary.name.c_str(), at, name, RENAME_EXCHANGE) == 0;
        // A file system or kernel that cannot exchange names, or an old file
        // gone meanwhile: the plain rename below.
        if (!exchanged && errno != EINVAL && errno != ENOSYS && errno != ENOENT)
            error = errno;
    }
    if (error == 0 && !exchanged && ::renameat(at, temporary.name.c_str(), at, name) != 0)
        error = errno;
    if (error != 0) {
        if (!temporary.name.empty())
            static_cast<void>(::unlinkat(at, temporary.name.c_str(), 0));
        return {ListFileOutcome::NotSaved, error};
    }

    error = Retried([at] { return ::fsync(at); });
    if (error == 0) {
        // The list is saved; a copy of the old one left under the temporary
        // name would be passed over like any other.
        if (exchanged)
            static_cast<void>(::unlinkat(at, temporary.name.c_str(), 0));
        return {ListFileOutcome::Saved, 0};
    }
    const bool undone =
        exchanged ? ::renameat2(at, temporary.name.c_str(), at, name, RENAME_EXCHANGE) == 0
                  : !place.exists && ::unlinkat(at, name, 0) == 0;
    if (exchanged)
        static_cast<void>(::unlinkat(at, temporary.name.c_str(), 0));
    return {undone ? ListFileOutcome::NotSaved : ListFileOutcome::Unconfirmed, error};
}

ListFileResult WriteThroughTemporary(const ListSource& list, char* chunk, Place& place,
                                     Temporary& temporary) {
    const int fd = temporary.file.Get();
    int error = 0;
    if (place.exists)
        error = TakeOwnerAndMode(fd, place.entry);
    off_t written = 0;
    if (error == 0)
        error = WriteRange(list, chunk, fd, 0, std::numeric_limits<off_t>::max(), written);
    if (error == 0)
        error = Retried([fd] { return ::fdatasync(fd); });
    return Replace(place, temporary, error);
}

int Truncate(int fd, off_t size) {
    return Retried([=] { return ::ftruncate(fd, size); });
}

// After a failure in place with `written` bytes of the new list at the start
// of the file: puts back the old length if no old byte was overwritten, else
// cuts off what follows the new bytes.
ListFileResult StopInPlace(int fd, off_t oldSize, off_t written, int error) {
    // Without the old length, zeros or new bytes may follow the old ones.
    if (written == 0)
        return {Truncate(fd, oldSize) == 0 ? ListFileOutcome::NotSaved
                                           : ListFileOutcome::Incomplete,
                error};
    // Where the cut fails, old bytes or zeros follow the new ones: the file is
    // incomplete all the same.
    static_cast<void>(Truncate(fd, written));
    return {ListFileOutcome::Incomplete, error};
}

// Overwrites the old file where the directory takes no new one. No old byte
// changes before the room for the new list is reserved, and a failure leaves
// either the old file exactly or a prefix of the new list.
ListFileResult WriteInPlace(const ListSource& list, char* chunk, const Place& place) {
    // Not truncated: the old bytes must stay until the new ones are sure to
    // fit. Non-blocking, so that a FIFO put in the file's place meanwhile is
    // refused rather than waited on.
    FileDescriptor file(::openat(place.directory.Get(), place.name.c_str(),
                                 O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.Valid())
        return {ListFileOutcome::NotSaved, errno};
    const int fd = file.Get();
    struct stat old {};
    if (::fstat(fd, &old) != 0)
        return {ListFileOutcome::NotSaved, errno};
    if (!S_ISREG(old.st_mode))
        return {ListFileOutcome::NotSaved, EINVAL};

    const off_t size = ListBytes(list, chunk);
    // The part of the new list past the old end, written first where the file
    // system cannot reserve room: its failure touches no old byte.
    off_t tailFrom = size;
    if (size > 0) {
        // Kept to the old length, so that a failure leaves the file as it was;
        // lengthening it then meets the file size limit before any write.
        int error = Retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); });
        if (error == EOPNOTSUPP) {
            tailFrom = old.st_size < size ? old.st_size : size;
            off_t tailWritten = 0;
            error = WriteRange(list, chunk, fd, tailFrom, size, tailWritten);
        } else if (error == 0 && size > old.st_size) {
            error = Truncate(fd, size);
        }
        if (error != 0) {
            // Also gives back room reserved past the old end. The old bytes
            // are untouched either way, and so is the old length, unless part
            // of the new list was written past it and cannot be cut off.
            if (Truncate(fd, old.st_size) != 0 && tailFrom < size)
                return {ListFileOutcome::Incomplete, error};
            return {ListFileOutcome::NotSaved, error};
        }
    }

    off_t written = 0;
    if (const int error = WriteRange(list, chunk, fd, 0, tailFrom, written); error != 0)
        return StopInPlace(fd, old.st_size, written, error);
    if (size < old.st_size) {
        if (const int error = Truncate(fd, size); error != 0)
            return StopInPlace(fd, old.st_size, written, error);
    }
    int error = Retried([fd] { return ::fdatasync(fd); });
    if (const int closed = file.Close(); error == 0)
        error = closed;
    if (error == 0)
        return {ListFileOutcome::Saved, 0};
    return {size > 0 || old.st_size > 0 ? ListFileOutcome::Unconfirmed : ListFileOutcome::NotSaved,
            error};
}

// Writes the list into the character device or named pipe that the name ends
// on, as a plain open, write and close would, so the node stays what it is.
// Neither holds a list to lose, and neither can be synced.
ListFileResult WriteIntoNode(const ListSource& list, char* chunk, const Place& place) {
    // Non-blocking, so that a pipe that nothing reads fails at once (ENXIO)
    // instead of waiting for a reader.
    FileDescriptor node(::openat(place.directory.Get(), place.name.c_str(),
                                 O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!node.Valid()) {
        const bool noReader = errno == ENXIO && S_ISFIFO(place.entry.st_mode);
        return {noReader ? ListFileOutcome::NoReader : ListFileOutcome::NotSaved, errno};
    }
    const int fd = node.Get();
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return {ListFileOutcome::NotSaved, errno};
    // Put in the name's place meanwhile, a file would be written over unseen.
    if (!S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode))
        return {ListFileOutcome::NotSaved, EINVAL};
    // Once open, the reader is there: a full pipe waits for it, as it would
    // for a plain write.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {ListFileOutcome::NotSaved, errno};
    int error = 0;
    off_t written = 0;
    ForEachPiece(list, chunk, [&](const char* data, std::size_t size) {
        error = WriteAll(fd, data, size, Streamed, written);
        return error == 0;
    });
    if (const int closed = node.Close(); error == 0)
        error = closed;
    return {error == 0 ? ListFileOutcome::Saved : ListFileOutcome::NotSaved, error};
}

} // namespace

ListFileResult WriteListFile(const ListSource& list) {
    const WriteSignalsHeld writeSignals;
    TerminationHeld termination;
    Place place;
    if (const std::optional<ListFileResult> stopped = FindPlace(place))
        return *stopped;
    const auto chunk = std::make_unique_for_overwrite<char[]>(ChunkBytes);
    switch (place.exists ? place.entry.st_mode & S_IFMT : S_IFREG) {
    case S_IFREG:
        break;
    case S_IFDIR:
        return {ListFileOutcome::NotSaved, EISDIR};
    case S_IFCHR:
    case S_IFIFO:
        // Nothing is replaced, so an ending program leaves no half-made file;
        // and a pipe whose reader stops reading must not keep it from ending.
        termination.Release();
        return WriteIntoNode(list, chunk.get(), place);
    case S_IFBLK:
        return {ListFileOutcome::BlockDeviceRefused, 0};
    default: // a socket, the one kind left once links are followed
        return {ListFileOutcome::SocketRefused, 0};
    }
    // As an open for writing would be: the file's bits, or root's privilege.
    if (place.exists &&
        ::faccessat(place.directory.Get(), place.name.c_str(), W_OK, AT_EACCESS) != 0)
        return {ListFileOutcome::NotSaved, errno};

    Temporary temporary;
    const int error = place.syncable ? CreateTemporary(place, temporary) : EACCES;
    if (error == 0)
        return WriteThroughTemporary(list, chunk.get(), place, temporary);
    // Any directory that takes no new file, or cannot be synced.
    if (place.exists)
        return WriteInPlace(list, chunk.get(), place);
    return {ListFileOutcome::NotSaved, error};
}

std::int64_t ListSource::CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                   std::size_t room, std::size_t& used) const {
    used = 0;
    std::int64_t index = first;
    for (const std::int64_t count = EntryCount(); index < count; ++index) {
        const std::string text = EntryText(index);
        if (text.size() + lineEnd.size() > room - used)
            break;
        used += text.copy(out + used, text.size());
        used += lineEnd.copy(out + used, lineEnd.size());
    }
    return index - first;
}

} // namespace primora
