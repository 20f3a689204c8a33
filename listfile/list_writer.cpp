#include "list_writer.h"

#include <unistd.h>

#include <string>
#include <string_view>

namespace primora::listfile {

namespace {

// Large enough that the system call per chunk costs next to nothing beside
// copying the bytes.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
constexpr std::string_view LineEnd = "\r\n";
// The offset at which a device or a pipe is written: its own position.
constexpr off_t Streamed = -1;

} // namespace

ListWriter::ListWriter(const ListSource& list)
    : list_(list), chunk_(std::make_unique_for_overwrite<char[]>(ChunkBytes)) {}

// Hands the file's bytes to `put` in order, a chunk or a long line at a time,
// and stops as soon as `put` returns false; returns whether it got through.
template <typename Put> bool ListWriter::ForEachPiece(Put put) {
    const std::int64_t count = list_.EntryCount();
    for (std::int64_t index = 0; index < count;) {
        const CopiedLines copied = list_.CopyLines(index, LineEnd, chunk_.get(), ChunkBytes);
        if (copied.entries > 0) {
            if (!put(chunk_.get(), copied.bytes))
                return false;
            index += copied.entries;
            continue;
        }
        // A line longer than a whole chunk goes out on its own.
        const std::string text = list_.EntryText(index);
        if (!put(text.data(), text.size()) || !put(LineEnd.data(), LineEnd.size()))
            return false;
        ++index;
    }
    return true;
}

off_t ListWriter::Size() {
    off_t size = 0;
    ForEachPiece([&size](const char*, std::size_t bytes) {
        size += static_cast<off_t>(bytes);
        return true;
    });
    return size;
}

Status ListWriter::WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t done =
            offset == Streamed ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return Status::LastError();
        // A file, a device or a pipe takes at least one byte unless it fails.
        if (done == 0)
            return Status{EIO};
        data += done;
        size -= static_cast<std::size_t>(done);
        if (offset != Streamed)
            offset += done;
        written_ += done;
    }
    return Success;
}

Status ListWriter::WriteRange(int fd, off_t from, off_t to) {
    written_ = 0;
    off_t at = 0;
    Status status;
    ForEachPiece([&](const char* data, std::size_t size) {
        const off_t start = at;
        at += static_cast<off_t>(size);
        if (start >= to)
            return false;
        if (at <= from)
            return true;
        const off_t skip = start < from ? from - start : 0;
        const off_t end = at < to ? at : to;
        status =
            WriteAll(fd, data + skip, static_cast<std::size_t>(end - start - skip), start + skip);
        return status.Ok();
    });
    return status;
}

Status ListWriter::Stream(int fd) {
    written_ = 0;
    Status status;
    ForEachPiece([&](const char* data, std::size_t size) {
        status = WriteAll(fd, data, size, Streamed);
        return status.Ok();
    });
    return status;
}

} // namespace primora::listfile
