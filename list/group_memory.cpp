#include "group_memory.h"

#include "proc_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace primora {

namespace {

// cgroup v1 shows "no limit" as the largest whole number of pages that it can
// count, just below 2^63 bytes; nothing smaller than this is that.
constexpr std::uint64_t NoV1Limit = std::uint64_t{1} << 62;
// Enough for the whole memory.stat of either version.
constexpr std::size_t StatBytes = 8192;

// Reads up to `room` bytes of a small file into `out`; returns how many, or
// nothing where the file cannot be read.
std::optional<std::size_t> ReadInto(const char* path, char* out, std::size_t room) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::size_t used = 0;
    while (used < room) {
        const ssize_t got = ::read(fd, out + used, room - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return used;
}

std::optional<std::string> ReadText(const std::string& path) {
    std::string text;
    char buffer[4096];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool Contains(const std::vector<std::string_view>& parts, std::string_view part) {
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

// A hierarchy with a memory controller, as mounted.
struct Hierarchy {
    bool v2 = false;
    std::string root;       // the group that the mount shows at its top
    std::string mountPoint; // where it shows it
};

std::vector<Hierarchy> MemoryHierarchies(const std::string& mountInfo) {
    std::vector<Hierarchy> found;
    for (const Mount& mount : ParseMountInfo(mountInfo)) {
        const bool v2 = mount.type == "cgroup2";
        if (!v2 && !(mount.type == "cgroup" && Contains(Split(mount.superOptions, ','), "memory")))
            continue;
        Hierarchy hierarchy{v2, mount.root, mount.mountPoint};
        // A v2 hierarchy holds the memory controller only where its top says so.
        if (v2) {
            std::optional<std::string> controllers =
                ReadText(hierarchy.mountPoint + "/cgroup.controllers");
            if (!controllers)
                continue;
            std::replace(controllers->begin(), controllers->end(), '\n', ' ');
            if (!Contains(Split(*controllers, ' '), "memory"))
                continue;
        }
        found.push_back(std::move(hierarchy));
    }
    return found;
}

std::optional<std::uint64_t> LimitIn(const std::string& directory, bool v2) {
    const std::optional<std::string> text =
        ReadText(directory + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    if (!text)
        return std::nullopt;
    const std::optional<std::uint64_t> limit = ParseNumber(*text);
    if (!limit || (!v2 && *limit >= NoV1Limit))
        return std::nullopt;
    return limit;
}

// The value of `key` in a memory.stat of "key value" lines.
std::optional<std::uint64_t> StatValue(std::string_view stat, std::string_view key) {
    for (std::size_t start = 0; start < stat.size();) {
        std::size_t end = stat.find('\n', start);
        if (end == std::string_view::npos)
            end = stat.size();
        const std::string_view line = stat.substr(start, end - start);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ' ')
            return ParseNumber(line.substr(key.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

GroupMemory GroupMemory::OfThisProcess() {
    // Read when a search starts; out of memory there, the list's own
    // allocations fail soon enough.
    try {
        return Read("/proc/self/cgroup", "/proc/self/mountinfo");
    } catch (const std::bad_alloc&) {
        return {};
    }
}

GroupMemory GroupMemory::Read(const std::string& cgroupFile, const std::string& mountInfoFile) {
    GroupMemory memory;
    const std::optional<std::string> membership = ReadText(cgroupFile);
    const std::optional<std::string> mountInfo = ReadText(mountInfoFile);
    if (!membership || !mountInfo)
        return memory;
    const std::vector<Hierarchy> hierarchies = MemoryHierarchies(*mountInfo);
    // Lines of "hierarchy:controllers:path"; v2's is "0::path".
    for (const std::string_view line : Split(*membership, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first == std::string_view::npos ? 0 : first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            continue;
        const bool v2 = line.substr(0, first) == "0" && second == first + 1;
        if (!v2 && !Contains(Split(line.substr(first + 1, second - first - 1), ','), "memory"))
            continue;
        const std::string_view path = line.substr(second + 1);
        for (const Hierarchy& hierarchy : hierarchies) {
            if (hierarchy.v2 != v2)
                continue;
            // The mount shows only the groups below its root.
            const std::string_view root =
                hierarchy.root == "/" ? std::string_view() : std::string_view(hierarchy.root);
            if (path.substr(0, root.size()) != root ||
                (path.size() > root.size() && path[root.size()] != '/'))
                continue;
            std::string below(path.substr(root.size()));
            while (!below.empty() && below.back() == '/')
                below.pop_back();
            for (;;) {
                Group group{hierarchy.mountPoint + below, v2, std::nullopt};
                group.limit = LimitIn(group.directory, v2);
                if (group.limit)
                    memory.limited_.push_back(
                        v2 ? Usage{*group.limit, group.directory + "/memory.current",
                                   group.directory + "/memory.stat", "active_file", "inactive_file"}
                           : Usage{*group.limit, group.directory + "/memory.usage_in_bytes",
                                   group.directory + "/memory.stat", "total_active_file",
                                   "total_inactive_file"});
                memory.groups_.push_back(std::move(group));
                if (below.empty())
                    break;
                below.erase(below.rfind('/'));
            }
            break;
        }
    }
    return memory;
}

std::optional<std::uint64_t> GroupMemory::Headroom() const {
    if (!Limited())
        return std::nullopt;
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    char text[StatBytes];
    for (const Usage& usage : limited_) {
        std::uint64_t used = 0;
        if (const std::optional<std::size_t> length =
                ReadInto(usage.usageFile.c_str(), text, sizeof text)) {
            used = ParseNumber(std::string_view(text, *length)).value_or(0);
            if (const std::optional<std::size_t> stat =
                    ReadInto(usage.statFile.c_str(), text, sizeof text)) {
                // Shared memory counts among the files in "file" and "cache",
                // but not in these two lists, and stays without swap.
                const std::string_view lines(text, *stat);
                const std::uint64_t files = StatValue(lines, usage.activeFileKey).value_or(0) +
                                            StatValue(lines, usage.inactiveFileKey).value_or(0);
                used -= std::min(used, files);
            }
        }
        least = std::min(least, usage.limit > used ? usage.limit - used : 0);
    }
    return least;
}

} // namespace primora
