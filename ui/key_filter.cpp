#include "key_filter.h"

#include "toolkit_services.h"

namespace primora {
namespace {

constexpr CharacterCode DigitZero = 48;
constexpr CharacterCode DigitNine = 57;
constexpr CharacterCode Backspace = 8;

} // namespace

bool PassesKeyFilter(CharacterCode code) {
    return (code >= DigitZero && code <= DigitNine) || code == Backspace;
}

void FilterKey(CharacterCode& code, ToolkitServices& services) {
    if (PassesKeyFilter(code))
        return;
    services.Beep();
    code = NoCharacter;
}

} // namespace primora
