#pragma once

// The primes up to a limit by the sieve of Eratosthenes: a method that shares
// nothing with the program's trial division, to check its lists against.

#include <cstdint>
#include <vector>

inline std::vector<std::uint32_t> SievePrimes(std::uint32_t limit) {
    std::vector<bool> composite(limit + 1, false);
    std::vector<std::uint32_t> primes;
    for (std::uint32_t n = 2; n <= limit; ++n) {
        if (composite[n])
            continue;
        primes.push_back(n);
        for (std::uint64_t multiple = std::uint64_t{n} * n; multiple <= limit; multiple += n)
            composite[multiple] = true;
    }
    return primes;
}
