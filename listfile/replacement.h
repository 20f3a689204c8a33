#pragma once

// Replaces the old file beside it: the list goes to a temporary file in the
// same directory, unnamed where the file system allows, which takes the old
// file's name once complete and synced; the directory is then synced, and a
// failed sync undone where it can be. It leaves the old file alone until the
// new one is whole.

#include "list_writer.h"
#include "place.h"
#include "system_call.h"

#include <string>

namespace primora::listfile {

class Replacement final {
  public:
    explicit Replacement(const Place& place) : place_(place) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Makes the temporary file, with the old file's owner and mode; fails
    // where the file system cannot give them.
    Status Begin();
    // Writes the list into it and puts it in the old file's place.
    Attempt Finish(ListWriter& writer);

  private:
    Status Create();
    Status Fill(ListWriter& writer);
    Status Complete(ListWriter& writer);
    Status Name();
    Status TakeName();
    Attempt Confirm();
    void Remove();
    template <typename Make> Status UnderFreshName(Make make);

    const Place& place_;
    FileDescriptor file_;
    bool unnamed_ = false;
    std::string name_; // empty while unnamed
    // Exchanged, the old file stays under the temporary name until the
    // directory is synced, so that a failed sync can be undone.
    bool exchanged_ = false;
};

} // namespace primora::listfile
