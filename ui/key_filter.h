#pragma once

// The rule for typed characters: only the digits 0 to 9 and Backspace may be
// typed in the window. It judges one character code; which key events count
// as typed characters is the window's business.

#include <cstdint>

namespace primora {

class ToolkitServices;

// The code of one typed character, as the window hands it over.
using CharacterCode = std::int16_t;

// The code that stands for no character: it reaches no control.
inline constexpr CharacterCode NoCharacter = 0;

// True for the digits 0 to 9 and Backspace.
bool PassesKeyFilter(CharacterCode code);

// Leaves a passing code alone; otherwise beeps, then sets `code` to
// NoCharacter.
void FilterKey(CharacterCode& code, ToolkitServices& services);

} // namespace primora
