#pragma once

// Where the list file's name leads: the directory that holds the entry, its
// name there and the kind of node it is, found by following symbolic links as
// the kernel would, under its fs.protected_symlinks rule whether or not the
// system turns that rule on. It opens nothing but directories.

#include "list_file.h"
#include "system_call.h"

#include <sys/stat.h>

#include <string>

namespace primora::listfile {

enum class Node {
    None, // no entry of that name
    RegularFile,
    Directory,
    CharacterDevice,
    Fifo,
    BlockDevice,
    Socket,
    Link, // while Find follows it
    // A link that the rule does not let the saver follow.
    RefusedLink,
};

struct Place {
    // Follows the list file's name from the working directory. Each link is
    // read, not opened: the lookup of the directory that its target names is
    // the kernel's own, and so is the rule for any link on that way. A link
    // that the rule refuses fails with EACCES, its node RefusedLink.
    static Made<Place> Find();
    bool Exists() const { return node != Node::None; }
    // Opens the entry for writing, as it is: not truncated unless `flags`
    // hold O_TRUNC, not through a link put in its place meanwhile, and not
    // waiting for a pipe's reader.
    Made<FileDescriptor> OpenForWriting(int flags = 0) const;

    FileDescriptor directory;
    // The directory was opened for reading, so it can be synced.
    bool syncable = false;
    std::string name = ListFileName;
    Node node = Node::None;
    struct stat entry {}; // what the name is, where it exists

  private:
    Status Enter(int at, const char* path);
    Status Look();
    Status FollowLink();
};

} // namespace primora::listfile
