#pragma once

// The steps of the search's candidate loop that are the same for every
// instruction set: the divisor bound of a candidate and the hand-over of a
// prime to the sink. The loop itself and the divisibility test are in
// search_kernel.cpp and divisibility.h; this is the search's own header, not
// one for callers.

#include "prime_search.h"

#include <cmath>
#include <cstdint>

namespace primora {

// Largest whole number not above the double-precision square root of the
// candidate; for every candidate below 2^31 this is the integer square root.
// The root is never negative, so truncation is the floor.
inline std::uint32_t ComputeDivisorBound(std::int64_t candidate) {
    return static_cast<std::uint32_t>(std::sqrt(static_cast<double>(candidate)));
}

// Hands the decimal text of `prime` to the sink.
void ReportPrime(std::int64_t prime, PrimeSink& sink);

} // namespace primora
