#pragma once

// Overwrites the old regular file where the directory takes no new one, or
// the new one cannot take the old one's owner and mode, so that it keeps
// them. No old byte changes before the room for the new list is reserved, and
// a failure leaves either the old file exactly or a prefix of the new list;
// only on a mount that opens files for writing only to empty them is the old
// list gone from the open on, as it would be with a plain open.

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

    Attempt Write();

  private:
    Status Open();
    Status Reserve();
    Status WriteTail();
    Attempt Overwrite();
    Status CutToLength();
    Attempt SyncAndClose();
    Holds PutBackLength();
    Holds CleanUpFailedOverwrite();

    ListWriter& writer_;
    const Place& place_;
    FileDescriptor file_;
    struct stat old_ {};
    off_t size_ = 0; // of the new list
    // Where the part of the new list written while reserving begins; the end
    // of the list when none was.
    off_t tailFrom_ = 0;
    // The open emptied a file that held a list.
    bool emptied_ = false;
};

} // namespace primora::listfile
