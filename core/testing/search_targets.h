#pragma once

// For tests and benchmarks: the instruction sets that the search was compiled
// for, and the search run with one of them. FindPrimes picks the best one by
// itself, so the program never needs this header. It does not change what
// the search finds, only how fast.

#include "prime_search.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace primora {

struct SearchTarget {
    std::int64_t id = 0;   // Highway's bit for the instruction set
    std::string_view name; // "AVX3", "AVX2", "NEON", "SVE2_128", ..., or "portable"
};

// Every target compiled into the search, best first. "portable" is plain C++
// for processors where Highway has no vector instruction set.
std::vector<SearchTarget> CompiledSearchTargets();

// True when this processor and operating system can run `target`.
bool SearchTargetAvailable(const SearchTarget& target);

// The target that FindPrimes runs on this processor.
SearchTarget ActiveSearchTarget();

// FindPrimesBetween with the kernel of `target`. A target that is not
// available here runs as ActiveSearchTarget(), so no instruction the
// processor lacks is ever executed. Not thread-safe: it switches Highway's
// choice of target for the duration of the call.
void FindPrimesBetween(std::int64_t first, std::int64_t last, PrimeSink& sink,
                       const SearchTarget& target);

} // namespace primora
