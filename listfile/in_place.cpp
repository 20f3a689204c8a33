#include "in_place.h"

#include <fcntl.h>
#include <unistd.h>

namespace primora::listfile {

namespace {

Status Truncate(int fd, off_t size) {
    return Retried([=] { return ::ftruncate(fd, size); });
}

// Whether the file now has `size` bytes, also after a change of length that
// failed: a mount may refuse it and make it all the same.
bool HasSize(int fd, off_t size) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_size == size;
}

// Whether the file, read back, ends at `size`: kio-fuse gives the length from
// before a refused cut that it made until a read finds the end.
bool EndsAt(const Place& place, const struct stat& file, off_t size) {
    const FileDescriptor read(::openat(place.directory.Get(), place.name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    char byte = 0;
    return read.Valid() && ::fstat(read.Get(), &opened) == 0 && opened.st_dev == file.st_dev &&
           opened.st_ino == file.st_ino && ::pread(read.Get(), &byte, 1, size) == 0;
}

} // namespace

Attempt InPlace::Write() {
    if (const Status opened = Open(); !opened.Ok())
        return {opened, Holds::Previous};
    if (const Status reserved = Reserve(); !reserved.Ok()) {
        const Holds holds = PutBackLength();
        // A mount that refuses a write at the file's end, or any lengthening
        // (FAT through FUSE), may still take the list written from the
        // start, as a plain write gives it.
        if (reserved.error != EPERM || holds != Holds::Previous)
            return {reserved, holds};
        tailFrom_ = size_;
    }
    return Overwrite();
}

Status InPlace::Open() {
    // Not truncated: the old bytes must stay until the new ones are sure to
    // fit. Non-blocking, so that a FIFO put in the file's place meanwhile is
    // refused rather than waited on.
    Made<FileDescriptor> opened = place_.OpenForWriting();
    // A mount that writes whole files only, as gvfs does, opens one for
    // writing only to empty it, as a plain open would; the old list is gone
    // from then on.
    if (opened.status.error == EOPNOTSUPP) {
        opened = place_.OpenForWriting(O_TRUNC);
        emptied_ = opened.status.Ok() && place_.entry.st_size > 0;
    }
    if (!opened.status.Ok())
        return opened.status;
    file_ = std::move(opened.value);
    if (::fstat(file_.Get(), &old_) != 0)
        return Status::LastError();
    if (!S_ISREG(old_.st_mode))
        return Status{EINVAL};
    size_ = writer_.Size();
    tailFrom_ = size_;
    return Success;
}

Status InPlace::Reserve() {
    if (size_ == 0)
        return Success;
    // Kept to the old length, so that a failure leaves the file as it was;
    // lengthening it then meets the file size limit before any write.
    const int fd = file_.Get();
    const Status reserved = Retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size_); });
    if (reserved.error == EOPNOTSUPP)
        return WriteTail();
    if (!reserved.Ok() || size_ <= old_.st_size)
        return reserved;
    return Truncate(fd, size_);
}

// Where the file system cannot reserve room, the part of the new list past
// the old end goes first: its failure touches no old byte. A mount that opens
// any file for writing but asks the server only when it changes (kio-fuse)
// may refuse the very first byte.
Status InPlace::WriteTail() {
    tailFrom_ = old_.st_size < size_ ? old_.st_size : size_;
    return writer_.WriteRange(file_.Get(), tailFrom_, size_);
}

Attempt InPlace::Overwrite() {
    if (const Status written = writer_.WriteRange(file_.Get(), 0, tailFrom_); !written.Ok())
        return {written, CleanUpFailedOverwrite()};
    if (const Status cut = CutToLength(); !cut.Ok())
        return {cut, Holds::PartOfNewList};
    return SyncAndClose();
}

// Cuts off the old bytes that follow the new list. kio-fuse over SFTP refuses
// the cut of another account's file yet makes it, in the copy that it sends
// whole to the server once the file is closed.
Status InPlace::CutToLength() {
    if (size_ >= old_.st_size)
        return Success;
    const Status cut = Truncate(file_.Get(), size_);
    const bool made = cut.Ok() || HasSize(file_.Get(), size_) || EndsAt(place_, old_, size_);
    return made ? Success : cut;
}

Attempt InPlace::SyncAndClose() {
    const Status synced = Retried([fd = file_.Get()] { return ::fdatasync(fd); });
    const Status closed = file_.Close();
    const Status status = synced.Ok() ? closed : synced;
    if (status.Ok())
        return {status, Holds::NewList};
    // Unconfirmed, unless nothing changed: an empty list over an empty file.
    const bool changed = size_ > 0 || old_.st_size > 0 || emptied_;
    return {status, changed ? Holds::NewList : Holds::Previous};
}

// Puts back the old length while no old byte has changed, which also gives
// back room reserved past the old end. The file is as it was if it has the
// old length again, or never lost it.
Holds InPlace::PutBackLength() {
    if (emptied_)
        return Holds::PartOfNewList;
    const int fd = file_.Get();
    return Truncate(fd, old_.st_size).Ok() || HasSize(fd, old_.st_size) ? Holds::Previous
                                                                        : Holds::PartOfNewList;
}

// After a failure while overwriting, with the bytes written of the new list at
// the start of the file: puts back the old length if no old byte was
// overwritten, else cuts off what follows the new bytes.
Holds InPlace::CleanUpFailedOverwrite() {
    const off_t written = writer_.Written();
    if (written == 0)
        return PutBackLength();
    // Where the cut fails, old bytes or zeros follow the new ones: the file is
    // incomplete all the same.
    static_cast<void>(Truncate(file_.Get(), written));
    return Holds::PartOfNewList;
}

} // namespace primora::listfile
