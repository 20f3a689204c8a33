#include "limit_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <type_traits>

namespace primora {
namespace {

// Halfway points between doubles below 10^12 have at most about 60 significant
// decimal digits, so this many digits plus one sticky digit for whatever
// follows round exactly as the whole digit string would.
constexpr int KeptDigits = 72;

// Values whose first significant digit lies further out than this are decided
// by magnitude alone: they are far outside 2 to 2147483647.
constexpr std::int64_t MaxMagnitude = 12;
constexpr double OutOfRangeHigh = 1e300;

bool IsSpace(std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(std::uint32_t c) {
    return c >= '0' && c <= '9';
}

template <typename Char> std::uint32_t Unit(Char c) {
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
}

// The text's value in double precision, correctly rounded; nullopt when the
// text is no number in the accepted forms.
template <typename Char> std::optional<double> ReadDecimal(std::basic_string_view<Char> text) {
    std::size_t pos = 0;
    std::size_t end = text.size();
    while (pos < end && IsSpace(Unit(text[pos])))
        ++pos;
    while (end > pos && IsSpace(Unit(text[end - 1])))
        --end;

    bool negative = false;
    if (pos < end && (Unit(text[pos]) == '+' || Unit(text[pos]) == '-')) {
        negative = Unit(text[pos]) == '-';
        ++pos;
    }

    std::array<char, KeptDigits + 1> digits{};
    int kept = 0;
    bool sticky = false;
    bool significant = false;
    bool anyDigit = false;
    // Decimal position of the first significant digit: the value lies in
    // [10^(magnitude-1), 10^magnitude).
    std::int64_t magnitude = 0;

    auto takeDigit = [&](std::uint32_t c, bool fraction) {
        anyDigit = true;
        if (!significant && c == '0') {
            if (fraction)
                --magnitude;
            return;
        }
        significant = true;
        if (!fraction)
            ++magnitude;
        if (kept < KeptDigits)
            digits[kept++] = static_cast<char>(c);
        else if (c != '0')
            sticky = true;
    };

    while (pos < end && IsDigit(Unit(text[pos])))
        takeDigit(Unit(text[pos++]), false);
    if (pos < end && Unit(text[pos]) == '.') {
        ++pos;
        while (pos < end && IsDigit(Unit(text[pos])))
            takeDigit(Unit(text[pos++]), true);
    }
    if (!anyDigit)
        return std::nullopt;

    // The digits shift the value by at most the text's length, so an exponent
    // capped just beyond that still puts it on the same side of every bound.
    const auto exponentCap = static_cast<std::int64_t>(text.size()) + MaxMagnitude + 1;
    std::int64_t exponent = 0;
    if (pos < end && (Unit(text[pos]) == 'e' || Unit(text[pos]) == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < end && (Unit(text[pos]) == '+' || Unit(text[pos]) == '-')) {
            negativeExponent = Unit(text[pos]) == '-';
            ++pos;
        }
        if (pos == end || !IsDigit(Unit(text[pos])))
            return std::nullopt;
        while (pos < end && IsDigit(Unit(text[pos]))) {
            exponent = std::min(exponent * 10 + (Unit(text[pos]) - '0'), exponentCap);
            ++pos;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (pos != end)
        return std::nullopt;

    const double sign = negative ? -1.0 : 1.0;
    if (!significant)
        return sign * 0.0;
    magnitude += exponent;
    if (magnitude > MaxMagnitude)
        return sign * OutOfRangeHigh;
    if (magnitude < -MaxMagnitude)
        return sign * 0.0;

    if (sticky)
        digits[kept++] = '1';
    // The kept digits as an integer, scaled so that the first one lands at
    // `magnitude`.
    std::array<char, KeptDigits + 16> buffer{};
    char* out = std::copy(digits.begin(), digits.begin() + kept, buffer.begin());
    *out++ = 'e';
    out = std::to_chars(out, buffer.end(), magnitude - kept).ptr;
    double value = 0.0;
    std::from_chars(buffer.data(), out, value);
    return sign * value;
}

template <typename Char> LimitCheckResult Check(std::basic_string_view<Char> text) {
    const std::optional<double> value = ReadDecimal(text);
    if (!value || *value > HighestLimit || *value < LowestLimit)
        return {};
    return {true, static_cast<Limit>(*value)};
}

} // namespace

LimitCheckResult CheckLimit(std::string_view utf8Text) {
    return Check(utf8Text);
}

LimitCheckResult CheckLimit(std::u16string_view utf16Text) {
    return Check(utf16Text);
}

} // namespace primora
