#include "list_file.h"

#include "held_signals.h"
#include "in_place.h"
#include "into_node.h"
#include "list_writer.h"
#include "place.h"
#include "replacement.h"
#include "system_call.h"

#include <fcntl.h>
#include <unistd.h>

namespace primora {

namespace {

using listfile::Attempt;
using listfile::Holds;
using listfile::Node;
using listfile::Status;

// A regular file, or none yet: replaced beside, else written in place.
Attempt WriteFile(listfile::ListWriter& writer, const listfile::Place& place) {
    // As an open for writing would be: the file's bits, or root's privilege.
    if (place.Exists()) {
        const Status writable = listfile::StatusOf(
            ::faccessat(place.directory.Get(), place.name.c_str(), W_OK, AT_EACCESS));
        if (!writable.Ok())
            return {writable, Holds::Previous};
    }
    listfile::Replacement replacement(place);
    const Status begun = place.syncable ? replacement.Begin() : Status{EACCES};
    if (begun.Ok())
        return replacement.Finish(writer);
    // Any directory that takes no new file, or cannot be synced.
    if (place.Exists())
        return listfile::InPlace(writer, place).Write();
    return {begun, Holds::Previous};
}

// What the window is told, from the node that the name ends on and what the
// way taken there left.
ListFileResult OutcomeOf(Node node, Attempt attempt) {
    const int error = attempt.status.error;
    if (attempt.status.Ok())
        return {ListFileOutcome::Saved, 0};
    switch (node) {
    case Node::RefusedLink:
        return {ListFileOutcome::LinkRefused, error};
    case Node::BlockDevice:
        return {ListFileOutcome::BlockDeviceRefused, error};
    case Node::Socket:
        return {ListFileOutcome::SocketRefused, error};
    case Node::Fifo:
        if (error == ENXIO)
            return {ListFileOutcome::NoReader, error};
        break;
    default:
        break;
    }
    switch (attempt.holds) {
    case Holds::Previous:
        return {ListFileOutcome::NotSaved, error};
    case Holds::NewList:
        return {ListFileOutcome::Unconfirmed, error};
    case Holds::PartOfNewList:
        break;
    }
    return {ListFileOutcome::Incomplete, error};
}

Attempt Write(listfile::Place& place, listfile::TerminationHeld& termination,
              const ListSource& list) {
    listfile::ListWriter writer(list);
    switch (place.node) {
    case Node::None:
    case Node::RegularFile:
        return WriteFile(writer, place);
    case Node::CharacterDevice:
    case Node::Fifo:
        // Nothing is replaced, so an ending program leaves no half-made file;
        // and a pipe whose reader stops reading must not keep it from ending.
        termination.Release();
        return listfile::WriteIntoNode(writer, place);
    case Node::Directory:
        return {Status{EISDIR}, Holds::Previous};
    // A block device may hold a file system; a socket cannot be opened.
    case Node::BlockDevice:
        return {Status{EINVAL}, Holds::Previous};
    case Node::Socket:
        return {Status{ENXIO}, Holds::Previous};
    case Node::Link:
    case Node::RefusedLink:
        break;
    }
    // Find follows every link that it does not refuse.
    return {Status{EACCES}, Holds::Previous};
}

} // namespace

ListFileResult WriteListFile(const ListSource& list) {
    const listfile::WriteSignalsHeld writeSignals;
    listfile::TerminationHeld termination;
    listfile::Made<listfile::Place> found = listfile::Place::Find();
    if (!found.status.Ok())
        return OutcomeOf(found.value.node, {found.status, Holds::Previous});
    return OutcomeOf(found.value.node, Write(found.value, termination, list));
}

CopiedLines ListSource::CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                  std::size_t room) const {
    std::size_t used = 0;
    std::int64_t index = first;
    for (const std::int64_t count = EntryCount(); index < count; ++index) {
        const std::string text = EntryText(index);
        if (text.size() + lineEnd.size() > room - used)
            break;
        used += text.copy(out + used, text.size());
        used += lineEnd.copy(out + used, lineEnd.size());
    }
    return {index - first, used};
}

} // namespace primora
