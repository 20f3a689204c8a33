#pragma once

// The type of a search's last candidate and the range it may take. It only
// names them: reading a limit from text is the limit check's (limit_check.h),
// and the search states its own preconditions (prime_search.h).

#include <cstdint>

namespace primora {

// The last candidate of a search, from LowestLimit to HighestLimit.
using Limit = std::int32_t;

inline constexpr Limit LowestLimit = 2;
inline constexpr Limit HighestLimit = 2147483647;

} // namespace primora
