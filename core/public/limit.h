#pragma once

// The type of a search's last candidate and the range it may take. It only
// names them: reading a limit from text is the limit check's (limit_check.h),
// and the search states its own preconditions (prime_search.h).

#include <cstdint>

namespace primora {

// The last candidate of a search, from LowestLimit to HighestLimit.
using Limit = std::int32_t;

// In double precision, as the limit check compares the text's reading with
// them; both are exact there.
inline constexpr double LowestLimit = 2.0;
inline constexpr double HighestLimit = 2147483647.0;

} // namespace primora
