#include "list_file.h"

#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace primora {

namespace {

// Large enough that the system call per chunk costs next to nothing beside
// copying the bytes.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
constexpr std::string_view LineEnd = "\r\n";
constexpr mode_t PermissionBits = 07777;

QString SystemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// QIODevice::write may report a short count with no error set; writing the
// rest then fails with the system's own reason for the shortfall.
bool WriteAll(QSaveFile& file, const char* data, std::size_t size) {
    auto left = static_cast<qint64>(size);
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Writes all of `size` bytes at the file's offset, counting them in `written`;
// returns 0, or the system's error number.
int WriteAll(int fd, const char* data, std::size_t size, off_t& written) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        // A regular file takes at least one byte unless it fails.
        if (done == 0)
            return EIO;
        data += done;
        size -= static_cast<std::size_t>(done);
        written += done;
    }
    return 0;
}

// Qt derives the temporary file's mode from what the saving user may do with
// the old file, which adds the owner's write bit wherever that user may
// write, and the file is the saver's. Give it the old file's own owner, group
// and mode; a user who is not root may pass on only a group of theirs.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
    // After fchown, which clears the set-id bits.
    return ::fchmod(fd, old.st_mode & PermissionBits) == 0;
}

// Overwrites the old file where the directory takes no new one. No byte of it
// changes before the space for the new list is reserved, and a failure leaves
// either the old file exactly or a prefix of the new list.
ListFileResult WriteInPlace(const ListSource& list, char* chunk) {
    // Not truncated: the old bytes must stay until the new ones are sure to
    // fit. Non-blocking, so that a FIFO put in the file's place meanwhile is
    // refused rather than waited on; the reservation below refuses it too.
    const int fd = ::open(ListFileName, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {ListFileOutcome::NotSaved, SystemWords(errno)};
    struct stat old {};
    if (::fstat(fd, &old) != 0) {
        const int error = errno;
        ::close(fd);
        return {ListFileOutcome::NotSaved, SystemWords(error)};
    }

    off_t size = 0;
    ForEachPiece(list, chunk, [&size](const char*, std::size_t bytes) {
        size += static_cast<off_t>(bytes);
        return true;
    });
    // posix_fallocate takes no empty range.
    if (size > 0) {
        if (const int error = ::posix_fallocate(fd, 0, size); error != 0) {
            // A refused reservation may have lengthened the file by zero bytes.
            static_cast<void>(::ftruncate(fd, old.st_size));
            ::close(fd);
            return {ListFileOutcome::NotSaved, SystemWords(error)};
        }
    }

    off_t written = 0;
    int error = 0;
    const bool wroteAll = ForEachPiece(list, chunk, [&](const char* data, std::size_t bytes) {
        error = WriteAll(fd, data, bytes, written);
        return error == 0;
    });
    if (!wroteAll) {
        // Without a byte written, the old file only needs its old length back;
        // otherwise cut off what follows the new bytes, so that no old line or
        // reserved zero byte passes for part of the new list.
        static_cast<void>(::ftruncate(fd, written > 0 ? written : old.st_size));
        ::close(fd);
        return {written > 0 ? ListFileOutcome::Incomplete : ListFileOutcome::NotSaved,
                SystemWords(error)};
    }
    if (::ftruncate(fd, size) != 0 || ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return {ListFileOutcome::Saved, {}};
    // Every new byte is written, but may not be on disk, and a longer old
    // file may still have its end: unless both lists were empty, the old one
    // can no longer be counted on.
    return {size > 0 || old.st_size > 0 ? ListFileOutcome::Incomplete : ListFileOutcome::NotSaved,
            SystemWords(error)};
}

} // namespace

ListFileResult WriteListFile(const ListSource& list) {
    const auto chunk = std::make_unique_for_overwrite<char[]>(ChunkBytes);
    // Follows a symbolic link, as QSaveFile does to find the file it replaces.
    struct stat old {};
    const bool hadOld = ::stat(ListFileName, &old) == 0;

    QSaveFile file(QString::fromLatin1(ListFileName));
    // Unbuffered, so every byte passes through WriteAll, where a failure is
    // seen with the system's reason. Qt's own buffer would report a short
    // write as "Unknown error", and on Qt 6.4 commit() ignores a failure to
    // write what is left in that buffer; flush() below stays as the guard.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // An open error, unlike a write error, means that no temporary file
        // could be made beside an old file that Qt found writable.
        if (file.error() == QFileDevice::OpenError && hadOld && S_ISREG(old.st_mode))
            return WriteInPlace(list, chunk.get());
        return {ListFileOutcome::NotSaved, file.errorString()};
    }

    // On any failure QSaveFile's destructor removes the temporary file.
    if (hadOld && !TakeOwnerAndMode(file.handle(), old))
        return {ListFileOutcome::NotSaved, SystemWords(errno)};
    if (!ForEachPiece(
            list, chunk.get(),
            [&file](const char* data, std::size_t size) { return WriteAll(file, data, size); }) ||
        !file.flush() || !file.commit())
        return {ListFileOutcome::NotSaved, file.errorString()};
    return {ListFileOutcome::Saved, {}};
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

QString NotSavedMessage(const QString& reason) {
    return QString::fromLatin1(NotSavedText).arg(QString::fromLatin1(ListFileName), reason);
}

QString IncompleteMessage(const QString& reason) {
    return QString::fromLatin1(IncompleteText).arg(QString::fromLatin1(ListFileName), reason);
}

} // namespace primora
