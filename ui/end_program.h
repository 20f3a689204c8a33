#pragma once

// The End command.

namespace primora {

// Ends the program: the event loop stops and no further event is handled.
void EndProgram();

} // namespace primora
