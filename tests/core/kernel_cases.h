#pragma once

// The cases on which every search target is checked against the search as
// first written (a 64-bit remainder for every divisor). Shared by the Qt test
// and by the Qt-free check that runs under emulation for other processors.

#include "prime_search.h"
#include "search_targets.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kernel_cases {

inline constexpr std::int64_t Top = 2147483647;
inline constexpr std::int64_t LargestBound = 46340; // floor(sqrt(2^31 - 1))

class CollectingSink final : public primora::PrimeSink {
  public:
    void Receive(std::string_view decimalText) override { texts.emplace_back(decimalText); }
    std::vector<std::string> texts;
};

inline std::vector<std::string> Search(std::int64_t first, std::int64_t last,
                                       const primora::SearchTarget& target) {
    CollectingSink sink;
    primora::FindPrimesBetween(first, last, sink, target);
    return sink.texts;
}

inline bool IsPrimeByRemainder(std::int64_t candidate) {
    const auto bound = static_cast<std::int64_t>(std::floor(std::sqrt(double(candidate))));
    for (std::int64_t divisor = 2; divisor <= bound; ++divisor) {
        if (candidate % divisor == 0)
            return false;
    }
    return true;
}

inline std::vector<std::string> PrimesByRemainder(std::int64_t first, std::int64_t last) {
    std::vector<std::string> primes;
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        if (IsPrimeByRemainder(candidate))
            primes.push_back(std::to_string(candidate));
    }
    return primes;
}

struct Span {
    std::string name;
    std::int64_t first;
    std::int64_t last;
};

// The start, every binade edge of the divisors, the top span, and the
// squares of the largest primes below 46341: p^2 has the bound p, so p is the
// last divisor tried, while p^2 - 1 has the bound p - 1.
inline std::vector<Span> Spans() {
    std::vector<Span> spans = {
        {"every candidate from 2 to 2,000,000", 2, 2'000'000},
        {"top 20,000, ending at 2^31 - 1", Top - 19'999, Top},
        {"2^31 - 1 alone", Top, Top},
        {"bound 46340 from its first candidate", LargestBound * LargestBound,
         LargestBound * LargestBound + 2000},
    };
    for (const std::int64_t p : {46337, 46327, 46309, 46307, 46301}) {
        const std::string square = std::to_string(p) + "^2";
        spans.push_back({square + " - 1 to " + square + " + 1", p * p - 1, p * p + 1});
    }
    for (const std::int64_t p : {46337, 46327}) {
        const std::string square = std::to_string(p) + "^2";
        spans.push_back({square + " - 1000 to " + square + " + 1000", p * p - 1000, p * p + 1000});
    }
    return spans;
}

struct SingleFactor {
    std::int64_t candidate;
    std::int64_t factor; // the only divisor from 2 to the candidate's bound
};

// For every prime p up to the largest bound, the candidates whose only divisor
// from 2 to their bound is p: p^2 (p is the bound, in a tail block), p times
// the next prime (p in or next to the tail), and p times the largest prime
// that keeps the product in range (p deep inside a full group). Over all p
// this puts the one divisor in every lane of every block position.
inline std::vector<SingleFactor> SingleFactorCandidates() {
    std::vector<std::int64_t> primes;
    for (std::int64_t p = 2; p <= LargestBound; ++p) {
        if (IsPrimeByRemainder(p))
            primes.push_back(p);
    }
    std::vector<SingleFactor> candidates;
    for (std::size_t i = 0; i < primes.size(); ++i) {
        const std::int64_t p = primes[i];
        candidates.push_back({p * p, p});
        std::int64_t largestCofactor = Top / p;
        while (!IsPrimeByRemainder(largestCofactor))
            --largestCofactor;
        if (largestCofactor >= p)
            candidates.push_back({p * largestCofactor, p});
        if (i + 1 < primes.size() && p * primes[i + 1] <= Top)
            candidates.push_back({p * primes[i + 1], p});
    }
    return candidates;
}

} // namespace kernel_cases
