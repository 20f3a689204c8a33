#pragma once

// The list's bytes, one line per entry ended by CR LF, written to a
// descriptor a chunk at a time through one buffer, so that no copy of the
// whole list is ever made. It knows nothing of where the descriptor leads.

#include "list_file.h"
#include "system_call.h"

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace primora::listfile {

class ListWriter final {
  public:
    explicit ListWriter(const ListSource& list);

    // The length of the whole list in bytes.
    off_t Size();
    // Writes the list's bytes that lie from `from` up to `to` in the file, at
    // their own offsets.
    Status WriteRange(int fd, off_t from, off_t to);
    // Writes the whole list at the descriptor's own position, as into a
    // device or a pipe.
    Status Stream(int fd);
    // The bytes that the last WriteRange or Stream got into the file, also
    // when it failed.
    off_t Written() const { return written_; }

  private:
    template <typename Put> bool ForEachPiece(Put put);
    Status WriteAll(int fd, const char* data, std::size_t size, off_t offset);

    const ListSource& list_;
    std::unique_ptr<char[]> chunk_;
    off_t written_ = 0;
};

} // namespace primora::listfile
