#include "into_node.h"

#include "system_call.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace primora::listfile {

namespace {

// Checks what was opened, and lets writes wait as a plain write would.
Status MakeReady(int fd) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return Status::LastError();
    // Put in the name's place meanwhile, a file would be written over unseen.
    if (!S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode))
        return Status{EINVAL};
    // Once open, the reader is there: a full pipe waits for it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return Status::LastError();
    return StatusOf(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
}

} // namespace

Attempt WriteIntoNode(ListWriter& writer, const Place& place) {
    // A pipe that nothing reads fails at once (ENXIO) instead of waiting for a
    // reader.
    Made<FileDescriptor> node = place.OpenForWriting();
    Status status = node.status;
    if (status.Ok())
        status = MakeReady(node.value.Get());
    if (status.Ok()) {
        const Status written = writer.Stream(node.value.Get());
        const Status closed = node.value.Close();
        status = written.Ok() ? closed : written;
    }
    return {status, status.Ok() ? Holds::NewList : Holds::Previous};
}

} // namespace primora::listfile
