#include "replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <random>
#include <string_view>

namespace primora::listfile {

namespace {

constexpr mode_t PermissionBits = 07777;
// Tries at a free temporary name before giving up with EEXIST.
constexpr int NameTries = 100;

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

std::string ProcessFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the new file the old one's owner, group and mode; a user who is not
// root may pass on only a group of theirs. Fails where the file system cannot
// give that owner at all or refuses the mode, as network mounts do (ENOSYS,
// EOPNOTSUPP, ENOTTY; ENOENT for an owner that the client has no name for): a
// new file there would not be what the old one was.
Status TakeOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away: anyone else's stays theirs, with
        // the old group where they may pass it on.
        if (errno != EPERM)
            return Status::LastError();
        [[maybe_unused]] const bool groupPassedOn =
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    }
    // After fchown, which clears the set-id bits.
    return StatusOf(::fchmod(fd, old.st_mode & PermissionBits));
}

} // namespace

// Gives a fresh name in the directory to the file that `make` creates there
// under the name it is given.
template <typename Make> Status Replacement::UnderFreshName(Make make) {
    Status status{EEXIST};
    for (int tries = 0; tries < NameTries && status.error == EEXIST; ++tries) {
        name_ = TemporaryName(place_.name);
        status = make(name_.c_str());
    }
    if (!status.Ok())
        name_.clear();
    return status;
}

Status Replacement::Begin() {
    if (const Status made = Create(); !made.Ok())
        return made;
    if (!place_.Exists())
        return Success;
    const Status taken = TakeOwnerAndMode(file_.Get(), place_.entry);
    if (!taken.Ok())
        Remove();
    return taken;
}

Status Replacement::Create() {
    constexpr mode_t EveryoneMayWrite = 0666; // less the umask
    const int at = place_.directory.Get();
    file_ = FileDescriptor(::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, EveryoneMayWrite));
    if (file_.Valid()) {
        // It can be named only through /proc, which a chroot may lack.
        if (::access(ProcessFdPath(file_.Get()).c_str(), F_OK) == 0) {
            unnamed_ = true;
            return Success;
        }
        file_ = FileDescriptor();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // EISDIR and EINVAL mean a kernel without unnamed files.
        return Status::LastError();
    }
    return UnderFreshName([&](const char* fresh) {
        file_ = FileDescriptor(
            ::openat(at, fresh, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, EveryoneMayWrite));
        return file_.Valid() ? Success : Status::LastError();
    });
}

Attempt Replacement::Finish(ListWriter& writer) {
    if (const Status completed = Complete(writer); !completed.Ok()) {
        Remove();
        return {completed, Holds::Previous};
    }
    return Confirm();
}

// Everything up to the old file's replacement, each step only once the one
// before it succeeded.
Status Replacement::Complete(ListWriter& writer) {
    if (const Status filled = Fill(writer); !filled.Ok())
        return filled;
    if (const Status named = Name(); !named.Ok())
        return named;
    // Closed before it takes the name: a failure here must leave the old file.
    if (const Status closed = file_.Close(); !closed.Ok())
        return closed;
    return TakeName();
}

Status Replacement::Fill(ListWriter& writer) {
    const int fd = file_.Get();
    if (const Status written = writer.WriteRange(fd, 0, std::numeric_limits<off_t>::max());
        !written.Ok())
        return written;
    return Retried([fd] { return ::fdatasync(fd); });
}

// An unnamed file gets its name only now that it is complete.
Status Replacement::Name() {
    if (!unnamed_)
        return Success;
    const std::string path = ProcessFdPath(file_.Get());
    return UnderFreshName([&](const char* fresh) {
        return StatusOf(
            ::linkat(AT_FDCWD, path.c_str(), place_.directory.Get(), fresh, AT_SYMLINK_FOLLOW));
    });
}

Status Replacement::TakeName() {
    const int at = place_.directory.Get();
    if (place_.Exists()) {
        if (::renameat2(at, name_.c_str(), at, place_.name.c_str(), RENAME_EXCHANGE) == 0) {
            exchanged_ = true;
            return Success;
        }
        // A file system or kernel that cannot exchange names (a network mount
        // says EOPNOTSUPP, which is ENOTSUP on Linux), or an old file gone
        // meanwhile: the plain rename below.
        if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS && errno != ENOENT)
            return Status::LastError();
    }
    return StatusOf(::renameat(at, name_.c_str(), at, place_.name.c_str()));
}

// Syncs the directory, and where that fails, puts back what was there.
Attempt Replacement::Confirm() {
    const int at = place_.directory.Get();
    const Status synced = Retried([at] { return ::fsync(at); });
    if (synced.Ok()) {
        // The list is saved; a copy of the old one left under the temporary
        // name would be passed over like any other.
        if (exchanged_)
            static_cast<void>(::unlinkat(at, name_.c_str(), 0));
        return {Success, Holds::NewList};
    }
    const char* name = place_.name.c_str();
    const bool undone = exchanged_ ? ::renameat2(at, name_.c_str(), at, name, RENAME_EXCHANGE) == 0
                                   : !place_.Exists() && ::unlinkat(at, name, 0) == 0;
    if (exchanged_)
        static_cast<void>(::unlinkat(at, name_.c_str(), 0));
    return {synced, undone ? Holds::Previous : Holds::NewList};
}

// After a failure before the old file was replaced.
void Replacement::Remove() {
    file_ = FileDescriptor();
    if (!name_.empty())
        static_cast<void>(::unlinkat(place_.directory.Get(), name_.c_str(), 0));
}

} // namespace primora::listfile
