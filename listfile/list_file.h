#pragma once

// Writes the prime list to the list file in the current working directory,
// replacing the old file only once the new one is complete. It sees the list
// only through ListSource and shows nothing: the caller decides how to tell
// the user about the outcome.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace primora {

inline constexpr char ListFileName[] = "recoad.txt";

// What the user is told when a save fails: %1 is the file name, %2 the
// system's reason.
inline constexpr char NotSavedText[] = "The list could not be saved to %1: %2";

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

struct ListFileResult {
    bool saved = false;
    QString reason; // the system's words for the failure; empty when saved
};

// Writes one line per entry, in list order, each ended by CR LF, reading the
// entries in turn and keeping no copy of the whole list. The lines go to a
// temporary file beside the list file, which replaces it only when complete:
// a failure leaves the previous file as it was and removes the temporary one,
// and so does a crash, except that where the file system cannot hold an
// unnamed temporary file (Linux ones mostly can) a "recoad.txt.XXXXXX" may
// remain, which later saves pass over. A symbolic link named like the file is
// followed to its target, and the old file's permission bits are kept. Only
// where the directory refuses a new file but the old file is writable is the
// old file written in place; a failure then leaves it partly written, and the
// result says so.
ListFileResult WriteListFile(const ListSource& list);

// NotSavedText filled in with the list file name and `reason`.
QString NotSavedMessage(const QString& reason);

} // namespace primora
