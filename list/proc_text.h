#pragma once

// The kernel's text files under /proc and /sys, as the control groups' limits
// are read from them: fields, and the mounts in sight of this process that
// /proc/self/mountinfo lists (proc(5)), in a chroot only those inside it. The
// tests that mount file systems of their own read the mounts here too.

#include <string>
#include <string_view>
#include <vector>

namespace primora {

// The parts of `text` between the separators, empty ones included.
std::vector<std::string_view> Split(std::string_view text, char separator);

struct Mount {
    std::string root;         // the folder of the file system that the mount shows
    std::string mountPoint;   // where it shows it
    std::string type;         // "cgroup2", "tmpfs", ...
    std::string superOptions; // the file system's own, comma-separated
};

// The mounts that the text lists, in order; lines that are not whole are left out.
std::vector<Mount> ParseMountInfo(std::string_view text);

} // namespace primora
