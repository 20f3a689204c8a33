#include "place.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <string_view>
#include <utility>

namespace primora::listfile {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinksFollowed = 40;

Node KindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return Node::RegularFile;
    case S_IFDIR:
        return Node::Directory;
    case S_IFCHR:
        return Node::CharacterDevice;
    case S_IFIFO:
        return Node::Fifo;
    case S_IFBLK:
        return Node::BlockDevice;
    case S_IFLNK:
        return Node::Link;
    default:
        return Node::Socket;
    }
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

} // namespace

Made<Place> Place::Find() {
    Place place;
    Status status = place.Enter(AT_FDCWD, ".");
    for (int followed = 0; status.Ok(); ++followed) {
        status = place.Look();
        if (!status.Ok() || place.node != Node::Link)
            break;
        if (followed == MaxLinksFollowed) {
            status = Status{ELOOP};
            break;
        }
        struct stat holder {};
        if (::fstat(place.directory.Get(), &holder) != 0) {
            status = Status::LastError();
            break;
        }
        if (!MayFollow(place.entry, holder)) {
            place.node = Node::RefusedLink;
            status = Status{EACCES};
            break;
        }
        status = place.FollowLink();
    }
    return {std::move(place), status};
}

// Opens the directory for reading where the process may read it, so that it
// can be synced; else for looking up names in it only.
Status Place::Enter(int at, const char* path) {
    FileDescriptor opened(::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    syncable = opened.Valid();
    if (!opened.Valid() && errno == EACCES)
        opened = FileDescriptor(::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid())
        return Status::LastError();
    directory = std::move(opened);
    return Success;
}

Made<FileDescriptor> Place::OpenForWriting(int flags) const {
    FileDescriptor opened(::openat(directory.Get(), name.c_str(),
                                   O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | flags));
    const Status status = opened.Valid() ? Success : Status::LastError();
    return {std::move(opened), status};
}

Status Place::Look() {
    if (::fstatat(directory.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        node = KindOf(entry.st_mode);
        return Success;
    }
    node = Node::None;
    return errno == ENOENT ? Success : Status::LastError();
}

Status Place::FollowLink() {
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(directory.Get(), name.c_str(), target, sizeof target);
    if (length < 0)
        return Status::LastError();
    if (static_cast<std::size_t>(length) == sizeof target)
        return Status{ENAMETOOLONG};
    const std::string_view text(target, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    std::string last(slash == std::string_view::npos ? text : text.substr(slash + 1));
    if (last.empty() || last == "." || last == "..")
        return Status{EISDIR};
    const std::string where = slash == std::string_view::npos ? std::string(".")
                              : slash == 0                    ? std::string("/")
                                                              : std::string(text.substr(0, slash));
    if (const Status entered = Enter(directory.Get(), where.c_str()); !entered.Ok())
        return entered;
    name = std::move(last);
    return Success;
}

} // namespace primora::listfile
