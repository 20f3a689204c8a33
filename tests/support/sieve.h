#pragma once

// The primes by the sieve of Eratosthenes: a method that shares nothing with
// the program's trial division, so tests check the program's lists against it
// and benchmarks fill lists without the search. It sieves odd numbers in
// segments of a fixed size, so even a span that ends at 2^31 - 1 needs only a
// small buffer. It is a reference, not a rival to the search: it is tuned no
// further than that.

#include <algorithm>
#include <cstdint>
#include <vector>

// Calls onPrime(p) for every prime p from `first` to `last`, ascending; an
// empty span (first > last) calls it never.
template <typename OnPrime>
void ForEachPrime(std::uint32_t first, std::uint32_t last, OnPrime&& onPrime) {
    // Odd numbers per segment: 256 KiB of flags stays in cache.
    constexpr std::uint64_t SegmentOdds = 256 * 1024;
    if (first <= 2 && 2 <= last)
        onPrime(std::uint32_t{2});

    std::uint64_t root = 1;
    while ((root + 1) * (root + 1) <= last)
        ++root;
    std::vector<bool> smallComposite(root + 1, false);
    std::vector<std::uint64_t> basePrimes;
    for (std::uint64_t n = 3; n <= root; n += 2) {
        if (smallComposite[n])
            continue;
        basePrimes.push_back(n);
        for (std::uint64_t multiple = n * n; multiple <= root; multiple += 2 * n)
            smallComposite[multiple] = true;
    }

    std::vector<std::uint8_t> composite(SegmentOdds);
    const std::uint64_t firstOdd = std::max<std::uint64_t>(3, first | 1u);
    for (std::uint64_t start = firstOdd; start <= last; start += 2 * SegmentOdds) {
        const std::uint64_t end = std::min<std::uint64_t>(last, start + 2 * (SegmentOdds - 1));
        std::fill(composite.begin(), composite.end(), std::uint8_t{0});
        for (const std::uint64_t p : basePrimes) {
            if (p * p > end)
                break;
            // The first odd multiple of p in the segment, and never p itself.
            std::uint64_t multiple = std::max(p * p, (start + p - 1) / p * p);
            if (multiple % 2 == 0)
                multiple += p;
            for (; multiple <= end; multiple += 2 * p)
                composite[(multiple - start) / 2] = 1;
        }
        for (std::uint64_t n = start; n <= end; n += 2) {
            if (!composite[(n - start) / 2])
                onPrime(static_cast<std::uint32_t>(n));
        }
    }
}

// Every prime from 2 to `limit`, ascending.
inline std::vector<std::uint32_t> SievePrimes(std::uint32_t limit) {
    std::vector<std::uint32_t> primes;
    ForEachPrime(2, limit, [&primes](std::uint32_t prime) { primes.push_back(prime); });
    return primes;
}
