#pragma once

// The writer's one error convention, and the descriptor that its system calls
// share. Every step returns a Status: success, or the system's error number
// that stopped it; a step that makes something returns it together with its
// Status, and a way of saving returns its Status together with what the file
// then holds.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace primora::listfile {

struct [[nodiscard]] Status {
    int error = 0;

    bool Ok() const { return error == 0; }
    // What the system call that just failed left in errno.
    static Status LastError() { return {errno}; }
};

inline constexpr Status Success{};

// What a step made, and how it went. Where `status` is not Ok, `value` holds
// only what the step says it keeps on failure (Place::Find, the node).
template <typename T> struct [[nodiscard]] Made {
    T value;
    Status status;
};

// What the list file's name leads to once a way of saving is over.
enum class Holds {
    Previous, // what it held before, or no file where there was none
    NewList,  // the whole new list
    // The first bytes of the new list, or none, perhaps followed by old ones:
    // neither list is whole.
    PartOfNewList,
};

struct [[nodiscard]] Attempt {
    Status status;
    Holds holds;
};

// For a call that returns 0, or -1 with errno set.
inline Status StatusOf(int returned) {
    return returned == 0 ? Success : Status::LastError();
}

// Runs `call` again while a signal interrupts it.
template <typename Call> Status Retried(Call call) {
    for (;;) {
        if (call() == 0)
            return Success;
        if (errno != EINTR)
            return Status::LastError();
    }
}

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
    // Never retried: Linux frees the descriptor even when close reports an
    // error.
    Status Close() { return StatusOf(::close(std::exchange(fd_, -1))); }

  private:
    int fd_ = -1;
};

} // namespace primora::listfile
