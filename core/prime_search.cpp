#include "prime_search.h"

#include <charconv>
#include <cmath>

namespace primora {
namespace {

// Largest whole number not above the double-precision square root of n. For
// every n below 2^31 this is exactly the integer square root.
std::uint32_t DivisorBound(std::int64_t candidate) {
    return static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(candidate))));
}

bool IsPrime(std::uint32_t candidate) {
    const std::uint32_t bound = DivisorBound(candidate);
    for (std::uint32_t divisor = 2; divisor <= bound; ++divisor) {
        if (candidate % divisor == 0)
            return false;
    }
    return true;
}

void Report(std::int64_t prime, PrimeSink& sink) {
    char text[20];
    const auto end = std::to_chars(text, text + sizeof text, prime).ptr;
    sink.Receive(std::string_view(text, static_cast<std::size_t>(end - text)));
}

} // namespace

void FindPrimes(Limit limit, PrimeSink& sink) { FindPrimesBetween(2, limit, sink); }

void FindPrimesBetween(std::int64_t first, std::int64_t last, PrimeSink& sink) {
    // 64-bit counter: with last = 2^31 - 1 the loop steps once past it.
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        if (IsPrime(static_cast<std::uint32_t>(candidate)))
            Report(candidate, sink);
    }
}

} // namespace primora
