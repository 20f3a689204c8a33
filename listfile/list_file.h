#pragma once

// Writes the prime list to the list file in the current working directory,
// replacing the old file only once the new one is complete. It sees the list
// only through ListSource and shows nothing: the caller decides how to tell
// the user about the outcome.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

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
    // The same text, copied to `out` when it is at most `room` bytes long;
    // returns its length either way. The writer reads through this; a list
    // that can produce the text without building a string overrides it.
    // Precondition: 0 <= index < EntryCount(), `out` has `room` bytes.
    virtual std::size_t CopyEntryText(std::int64_t index, char* out, std::size_t room) const;
};

struct ListFileResult {
    bool saved = false;
    QString reason; // the system's words for the failure; empty when saved
};

// Writes one line per entry, in list order, each ended by CR LF, reading each
// entry once and keeping no copy of the list. The file is written to a
// temporary file beside it and put in place when complete, so on failure, or
// if the process dies, the previous file is left as it was and no temporary
// file remains; a symbolic link named like the file is followed to its target,
// and the old file's permission bits are kept. Only where the directory takes
// no new file but the old file is writable is the old file written in place;
// a failure then leaves it partly written, and the result says so.
ListFileResult WriteListFile(const ListSource& list);

// NotSavedText filled in with the list file name and `reason`.
QString NotSavedMessage(const QString& reason);

} // namespace primora
