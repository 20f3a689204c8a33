#pragma once

// Finds primes by plain trial division: every whole number from 2 up to the
// square root of a candidate is tried in turn. No sieve, no table of earlier
// primes, nothing carried from one candidate to the next. How each
// divisibility test is computed is the kernel's business (search_kernel.h);
// every kernel finds the same primes.

#include "limit_check.h"
#include "search_kernel.h"

#include <cstdint>
#include <string_view>

namespace primora {

// Receives each prime that a search finds, as its decimal text.
class PrimeSink {
  public:
    virtual ~PrimeSink() = default;
    // The text is valid only during the call.
    virtual void Receive(std::string_view decimalText) = 0;
};

// Hands every prime from 2 to `limit` to `sink`, in ascending order, each one
// before the next candidate is tested. Runs with BestKernel().
// Precondition: 2 <= limit <= 2147483647.
void FindPrimes(Limit limit, PrimeSink& sink);

// The same search over the candidates `first` to `last`, both included.
// Precondition: 2 <= first and last <= 2147483647; an empty window
// (first > last) finds nothing.
void FindPrimesBetween(std::int64_t first, std::int64_t last, PrimeSink& sink);

// The same, with the divisibility tests of `kernel`. A kernel that is not
// available here runs as Portable, so no instruction the processor lacks is
// ever executed.
void FindPrimesBetween(std::int64_t first, std::int64_t last, PrimeSink& sink, SearchKernel kernel);

} // namespace primora
