#pragma once

// Writes the list into the character device or named pipe that the name ends
// on, as a plain open, write and close would, so the node stays what it is.
// Neither holds a list to lose, and neither can be synced: what the node took
// of a list that failed is its own, and it is as it was.

#include "list_writer.h"
#include "place.h"
#include "system_call.h"

namespace primora::listfile {

Attempt WriteIntoNode(ListWriter& writer, const Place& place);

} // namespace primora::listfile
