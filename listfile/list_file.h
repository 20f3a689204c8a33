#pragma once

// Writes the prime list to the list file in the current working directory.
// It sees the list only through ListSource and shows nothing: the caller
// decides how to tell the user about the outcome.

#include <QString>

#include <cstdint>
#include <string>

namespace primora {

inline constexpr char ListFileName[] = "recoad.txt";

// Read access to the list being saved.
class ListSource {
public:
    virtual ~ListSource() = default;
    virtual std::int64_t EntryCount() const = 0;
    // Precondition: 0 <= index < EntryCount().
    virtual std::string EntryText(std::int64_t index) const = 0;
};

struct ListFileResult {
    bool saved = false;
    QString reason; // the system's words for the failure; empty when saved
};

// Replaces the list file with one line per entry, in list order, each ended
// by CR LF. On failure the previous file is left as it was.
ListFileResult WriteListFile(const ListSource& list);

} // namespace primora
