#pragma once

// The candidate loops of the search, one per kernel, and what they share.
// Each loop tests the candidates first..last in ascending order, trying the
// divisors 2..bound of each in ascending blocks, and reports every prime before
// it tests the next candidate. Choosing a loop is prime_search.cpp's job.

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

// Preconditions of FindPrimesBetween; the vector loops also need the
// processor support that KernelAvailable reports.
void SearchPortable(std::int64_t first, std::int64_t last, PrimeSink& sink);
#if defined(__x86_64__)
void SearchAvx2(std::int64_t first, std::int64_t last, PrimeSink& sink);
void SearchAvx512(std::int64_t first, std::int64_t last, PrimeSink& sink);
#endif

} // namespace primora
