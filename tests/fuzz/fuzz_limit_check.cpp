// libFuzzer target for CheckLimit. Each input is read as UTF-8 bytes and as UTF-16 units (byte
// pairs), and every reading is checked against plain oracles written here: digit strings compared
// by length and then digit by digit, and strtod for the whole accepted grammar. The first broken
// property is printed and aborts the run. It does not judge speed beyond libFuzzer's -timeout.

#include "limit_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

using primora::CheckLimit;
using primora::Limit;
using primora::LimitCheckResult;

constexpr Limit LowestLimit = 2;
constexpr Limit HighestLimit = std::numeric_limits<Limit>::max();
constexpr std::string_view LowestDigits = "2";
constexpr std::string_view HighestDigits = "2147483647";
constexpr char16_t FirstNonAscii = 0x80;
constexpr int DecimalBase = 10;

// glibc's strtod rounds correctly at any length; the cap only keeps each run quick.
constexpr std::size_t MaxStrtodLength = 4096;
// An exponent of 10^5 or more moves any text within MaxStrtodLength far outside the range, or
// makes its value 0, so such texts are rejected without asking strtod.
constexpr std::size_t MaxExponentDigits = 5;

// The ASCII white space that may surround a number.
constexpr std::string_view Blanks = " \t\n\v\f\r";

void Require(bool holds, const char* property) {
    if (holds)
        return;
    std::fprintf(stderr, "CheckLimit property broken: %s\n", property);
    std::abort();
}

bool Same(LimitCheckResult a, LimitCheckResult b) {
    return a.accepted == b.accepted && (!a.accepted || a.limit == b.limit);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

std::string_view StripBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// Digit strings without leading zeros compare as numbers by length first.
bool DigitsLess(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The verdict for a text of ASCII digits alone, decided on the digit string itself.
LimitCheckResult JudgeDigits(std::string_view digits) {
    if (digits.empty())
        return {};
    const std::size_t first = digits.find_first_not_of('0');
    const std::string_view value =
        first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    if (DigitsLess(value, LowestDigits) || DigitsLess(HighestDigits, value))
        return {};
    Limit limit = 0;
    for (const char c : value)
        limit = limit * DecimalBase + (c - '0');
    return {true, limit};
}

std::size_t SkipDigits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsDigit(text[pos]))
        ++pos;
    return pos;
}

enum class Grammar { NoNumber, HugeExponent, Number };

// Whether `text`, blanks already stripped, is [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?,
// and whether its exponent is too long to hand to strtod.
Grammar MatchGrammar(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    const std::size_t integerEnd = SkipDigits(text, pos);
    bool anyDigit = integerEnd > pos;
    pos = integerEnd;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fractionEnd = SkipDigits(text, pos + 1);
        anyDigit = anyDigit || fractionEnd > pos + 1;
        pos = fractionEnd;
    }
    if (!anyDigit)
        return Grammar::NoNumber;
    if (pos == text.size())
        return Grammar::Number;
    if (text[pos] != 'e' && text[pos] != 'E')
        return Grammar::NoNumber;
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    const std::size_t exponentEnd = SkipDigits(text, pos);
    if (exponentEnd == pos || exponentEnd != text.size())
        return Grammar::NoNumber;
    const std::string_view exponent = text.substr(pos);
    const std::size_t firstSignificant = exponent.find_first_not_of('0');
    const std::size_t significantDigits =
        firstSignificant == std::string_view::npos ? 0 : exponent.size() - firstSignificant;
    return significantDigits > MaxExponentDigits ? Grammar::HugeExponent : Grammar::Number;
}

// The verdict for a text of the accepted grammar, from the C library's reading of it.
LimitCheckResult JudgeByStrtod(std::string_view number) {
    const std::string text(number);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    Require(end == text.c_str() + text.size(),
            "(oracle) strtod reads all of a grammar-matching text");
    if (!std::isfinite(value) || value < LowestLimit || value > HighestLimit)
        return {};
    return {true, static_cast<Limit>(std::trunc(value))};
}

void CheckNarrow(std::string_view text) {
    const LimitCheckResult result = CheckLimit(text);
    Require(Same(result, CheckLimit(text)), "the same UTF-8 text gives the same result");
    Require(!result.accepted || (result.limit >= LowestLimit && result.limit <= HighestLimit),
            "an accepted UTF-8 text has a Limit from 2 to 2147483647");

    // Each byte as one unit: the UTF-16 reading of ASCII text, and non-ASCII either way.
    std::u16string wide(text.size(), u'\0');
    std::transform(text.begin(), text.end(), wide.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    Require(Same(result, CheckLimit(wide)), "UTF-8 and UTF-16 readings agree");

    const std::string_view stripped = StripBlanks(text);
    Require(Same(result, CheckLimit(stripped)), "blanks around the text count for nothing");
    const std::string wrapped = std::string(Blanks) + std::string(stripped) + std::string(Blanks);
    Require(Same(result, CheckLimit(wrapped)), "added blanks count for nothing");

    if (AllDigits(stripped))
        Require(Same(result, JudgeDigits(stripped)), "a digit text reads as its whole number");

    const Grammar grammar = MatchGrammar(stripped);
    if (grammar == Grammar::NoNumber)
        Require(!result.accepted, "a text outside the grammar is rejected");
    if (stripped.size() > MaxStrtodLength)
        return;
    if (grammar == Grammar::HugeExponent)
        Require(!result.accepted, "a short text with an exponent of 10^5 or more is rejected");
    if (grammar == Grammar::Number)
        Require(Same(result, JudgeByStrtod(stripped)), "a number reads as strtod reads it");
}

void CheckWide(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    const LimitCheckResult result = CheckLimit(text);
    Require(Same(result, CheckLimit(text)), "the same UTF-16 text gives the same result");
    Require(!result.accepted || (result.limit >= LowestLimit && result.limit <= HighestLimit),
            "an accepted UTF-16 text has a Limit from 2 to 2147483647");

    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < FirstNonAscii; });
    if (!ascii) {
        Require(!result.accepted, "a UTF-16 text with a non-ASCII unit is rejected");
        return;
    }
    const std::string narrow(text.begin(), text.end());
    Require(Same(result, CheckLimit(narrow)), "UTF-16 and UTF-8 readings agree");
    CheckNarrow(narrow);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckNarrow(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckWide(data, size);
    return 0;
}
