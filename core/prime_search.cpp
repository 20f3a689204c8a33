/*
 * Writes a prime as decimal text for the sink and starts whole searches at 2.
 */
#include "prime_search.h"

#include "candidate_steps.h"

#include <charconv>

namespace primora {

void ReportPrime(std::int64_t prime, PrimeSink& sink) {
    // Fits any 64-bit value: a sign and 19 digits, no terminator.
    char text[20];
    const auto end = std::to_chars(text, text + sizeof text, prime).ptr;
    sink.Receive(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void FindPrimes(Limit limit, PrimeSink& sink) {
    FindPrimesBetween(2, limit, sink);
}

} // namespace primora
