#pragma once

// The memory limits of the control groups that this process runs in: its own
// group and each group above it, in the memory controller of cgroup v2
// (memory.max) and of v1 (memory.limit_in_bytes), whichever is mounted. The
// kernel ends a process whose group it cannot keep under the limit instead of
// failing an allocation, so the prime list asks here how much it may still
// take. It only reads: it sets no limit and moves no process.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace primora {

class GroupMemory final {
  public:
    struct Group {
        std::string directory; // where the group's files are
        bool v2 = false;
        std::optional<std::uint64_t> limit; // none where unset or "max"
    };

    // The groups that /proc/self/cgroup names, where /proc/self/mountinfo
    // shows their hierarchies; none where either cannot be read.
    static GroupMemory OfThisProcess();
    // The same from the given files, as for a tree laid out elsewhere.
    static GroupMemory Read(const std::string& cgroupFile, const std::string& mountInfoFile);

    // For each hierarchy with a memory controller, the process's own group
    // first, then each above it, up to the top that the mount shows.
    const std::vector<Group>& Groups() const { return groups_; }
    // Whether any of the groups has a limit.
    bool Limited() const { return !limited_.empty(); }
    // What may still be used before a group reaches its limit: the least, over
    // the limited groups, of the limit less the group's use, not counting the
    // pages of files, which the kernel drops or writes out before it ends a
    // process; 0 where a group is at or past it. A group whose use cannot be
    // read counts as unused. None where no limit is known: no group has one,
    // or the groups could not be read. Allocates nothing.
    std::optional<std::uint64_t> Headroom() const;

  private:
    // The files read for a limited group's use.
    struct Usage {
        std::uint64_t limit = 0;
        std::string usageFile;
        std::string statFile;
        const char* activeFileKey = nullptr;
        const char* inactiveFileKey = nullptr;
    };

    std::vector<Group> groups_;
    std::vector<Usage> limited_;
};

} // namespace primora
