#pragma once

// The Save command: writes the prime list to the list file and tells the user
// how it went. The writing itself is the list file writer's.

namespace primora {

class ListSource;
class ToolkitServices;

inline constexpr char SavedPrompt[] = "Saved";
inline constexpr char SaveBoxTitle[] = "Prime number";

// Writes `list` to the list file, then shows "Saved", or the reason the list
// was not saved and whether the file it replaced is now incomplete. Changes
// nothing in the list.
void SaveList(const ListSource& list, ToolkitServices& services);

} // namespace primora
