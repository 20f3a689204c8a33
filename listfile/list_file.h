#pragma once

// Writes the prime list to the list file in the current working directory and
// tells only once every byte is on disk. It sees the list only through
// ListSource, shows nothing and says nothing in words: it returns what became
// of the file and the system's error number, and the caller tells the user.
// Standard library and POSIX only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace primora {

inline constexpr char ListFileName[] = "recoad.txt";

// Read access to the list being saved.
// What one call of ListSource::CopyLines wrote.
struct CopiedLines {
    std::int64_t entries = 0; // whole lines, 0 when not even the first fits
    std::size_t bytes = 0;
};

class ListSource {
  public:
    virtual ~ListSource() = default;
    virtual std::int64_t EntryCount() const = 0;
    // Precondition: 0 <= index < EntryCount().
    virtual std::string EntryText(std::int64_t index) const = 0;
    // The lines of the entries from `first` on, each its text followed by
    // `lineEnd`, as many whole lines as fit in the `room` bytes at `out`. The
    // writer reads through this, so a list can format a whole buffer in one
    // call; the default goes through EntryText. Precondition: 0 <= first <
    // EntryCount().
    virtual CopiedLines CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                  std::size_t room) const;
};

enum class ListFileOutcome {
    Saved,
    NotSaved,
    LinkRefused,
    NoReader,
    BlockDeviceRefused,
    SocketRefused,
    Incomplete,
    Unconfirmed,
};

struct ListFileResult {
    ListFileOutcome outcome = ListFileOutcome::NotSaved;
    // The system's error number (errno), 0 only when saved.
    int error = 0;
};

// Writes one line per entry, in list order, each ended by CR LF, reading the
// entries in turn and keeping no copy of the whole list. What it does, by what
// the name ends on:
//
// | Name ends on              | Way                           | Failure             | Outcome     |
// |---------------------------|-------------------------------|---------------------|-------------|
// | nothing, a file           | a new file beside, synced,    | none                | Saved       |
// |                           | then renamed over the old one | up to the rename    | NotSaved    |
// |                           |                               | directory sync, the | Unconfirmed |
// |                           |                               | names not exchanged |             |
// | a file that no new one    | in place: room reserved, else | before an old byte  | NotSaved    |
// | can replace with its      | the part past the old end     | changes             |             |
// | owner and mode (read-only | first, else (refused, EPERM)  | a write or the cut  | Incomplete  |
// | folder, network or FAT)   | all of it from the start      | data sync, close    | Unconfirmed |
// | a file on a mount that    | in place, emptied by the open | a write             | Incomplete  |
// | opens only to empty       |                               | data sync, close    | Unconfirmed |
// | a device, a pipe          | written into, not synced      | open, write, close  | NotSaved    |
// | a pipe that nothing reads | none                          | ENXIO               | NoReader    |
// | a block device, a socket  | none                          | EINVAL, ENXIO       | ...Refused  |
// | another user's link in a  | none, as the kernel's         | EACCES              | LinkRefused |
// | sticky shared folder      | fs.protected_symlinks would   |                     |             |
// | a directory               | none                          | EISDIR              | NotSaved    |
//
// The box then says: "Saved"; NotSaved, "could not be saved", the old file
// kept; Incomplete, "stopped partway", the old list lost; Unconfirmed, "may
// not have been saved", the old list lost; the refusals, what the name is.
// Where a step is refused, the outcome follows what the file then holds, its
// length read back. The new file takes the old one's mode, and its owner and
// group as far as the process may set them. A crash or a power cut leaves the
// old file or the new one, but in place the new list's first bytes over the
// old ones. SIGTERM, SIGHUP, SIGINT and SIGQUIT are held while a file is saved
// and raised after; SIGXFSZ and SIGPIPE are held and discarded, so the write
// fails with EFBIG or EPIPE alone.
ListFileResult WriteListFile(const ListSource& list);

} // namespace primora
