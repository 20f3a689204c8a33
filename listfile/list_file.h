#pragma once

// Writes the prime list to the list file in the current working directory,
// replacing the old file only once the new one is complete, or, where that
// cannot be done, overwriting it only once the space for the new list is
// reserved. It sees the list only through ListSource and shows nothing: the
// caller decides how to tell the user about the outcome.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace primora {

inline constexpr char ListFileName[] = "recoad.txt";

// What the user is told when a save fails and the previous file is as it was:
// %1 is the file name, %2 the system's reason.
inline constexpr char NotSavedText[] = "The list could not be saved to %1: %2";
// What the user is told when a save in place stops after the previous list
// was partly overwritten: %1 is the file name, %2 the system's reason.
inline constexpr char IncompleteText[] =
    "Saving stopped partway: %2\n%1 is now incomplete, and the list it held before is lost.";

// Read access to the list being saved.
class ListSource {
  public:
    virtual ~ListSource() = default;
    virtual std::int64_t EntryCount() const = 0;
    // Precondition: 0 <= index < EntryCount().
    virtual std::string EntryText(std::int64_t index) const = 0;
    // The lines of the entries from `first` on, each its text followed by
    // `lineEnd`, as many whole lines as fit in the `room` bytes at `out`; sets
    // `used` to the bytes written and returns how many entries they hold, 0
    // when not even the first line fits. The writer reads through this, so a
    // list can format a whole buffer in one call; the default goes through
    // EntryText. Precondition: 0 <= first < EntryCount().
    virtual std::int64_t CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                   std::size_t room, std::size_t& used) const;
};

enum class ListFileOutcome {
    Saved,
    // Nothing was changed: the previous file, if there was one, is as it was.
    NotSaved,
    // The previous file was being overwritten in place and now holds only the
    // first bytes of the new list.
    Incomplete,
};

struct ListFileResult {
    ListFileOutcome outcome = ListFileOutcome::NotSaved;
    QString reason; // the system's words for the failure; empty when saved
};

// Writes one line per entry, in list order, each ended by CR LF, reading the
// entries in turn and keeping no copy of the whole list. A symbolic link named
// like the file is followed to its target.
//
// The lines go to a temporary file beside the list file, which replaces it
// only when complete. The new file takes the old one's permission bits, and
// its owner and group as far as the process may set them (only root may leave
// a file to another owner); a first file gets the mode the umask leaves. An
// old file that the process may not write is not replaced. A failure leaves
// the previous file as it was and removes the temporary one. So does a crash,
// except that it may leave a "recoad.txt.XXXXXX" beside the list file, which
// later saves pass over: with the complete new list in the instant before the
// final rename, on any file system; with part of it at any time, on one that
// cannot hold an unnamed temporary file.
//
// Only where the directory takes no new file but the old regular file is
// writable is the old file written in place, so it keeps its owner and
// permissions. The space for the new list is reserved first: a full disk or
// quota is then found while the old file is as it was (NotSaved). A failure
// after the first old byte was overwritten leaves only the bytes written of
// the new list (Incomplete): an I/O error, a file size limit below the new
// list's length when the old file is no shorter, or a full disk on a file
// system that cannot reserve space for overwriting, as copy-on-write ones may
// not. A crash while writing in place can leave the first bytes of the new
// list, then the rest of the old file and, where the new list is longer, zero
// bytes up to its length.
ListFileResult WriteListFile(const ListSource& list);

// NotSavedText filled in with the list file name and `reason`.
QString NotSavedMessage(const QString& reason);
// IncompleteText filled in with the list file name and `reason`.
QString IncompleteMessage(const QString& reason);

} // namespace primora
