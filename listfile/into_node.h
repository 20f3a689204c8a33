#pragma once

// Writes the list into the character device or named pipe that the name ends
// on, as a plain open, write and close would, so the node stays what it is.
// Neither holds a list to lose, and neither can be synced.

#include "list_file.h"
#include "list_writer.h"
#include "place.h"

namespace primora::listfile {

ListFileResult WriteIntoNode(ListWriter& writer, const Place& place);

} // namespace primora::listfile
