#pragma once

// Overwrites the old regular file where the directory takes no new one, so
// that it keeps its owner and permissions. No old byte changes before the room
// for the new list is reserved, and a failure leaves either the old file
// exactly or a prefix of the new list.

#include "list_file.h"
#include "list_writer.h"
#include "place.h"
#include "system_call.h"

#include <sys/stat.h>

namespace primora::listfile {

class InPlace final {
  public:
    InPlace(ListWriter& writer, const Place& place) : writer_(writer), place_(place) {}
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;

    ListFileResult Write();

  private:
    Status Open();
    Status Reserve();
    Status WriteTail();
    Status Overwrite();
    Status SyncAndClose();
    ListFileOutcome GiveBackRoom();
    ListFileOutcome Stop();

    ListWriter& writer_;
    const Place& place_;
    FileDescriptor file_;
    struct stat old_ {};
    off_t size_ = 0; // of the new list
    // Where the part of the new list written while reserving begins; the end
    // of the list when none was.
    off_t tailFrom_ = 0;
};

} // namespace primora::listfile
