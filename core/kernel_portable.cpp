// The kernel for every processor: one divisor at a time, in plain C++.

#include "divisibility.h"
#include "kernel_loops.h"

namespace primora {
namespace {

constexpr std::uint32_t FirstDivisor = 2;
// Tests per early-exit check: independent multiplications keep the
// pipeline full, and a hit is noticed at most this many divisors late.
constexpr std::uint32_t BlockWidth = 8;

bool HasDivisor(std::uint32_t candidate, std::uint32_t bound, const DivisorTable& table) {
    std::uint32_t divisor = FirstDivisor;
    for (; divisor + BlockWidth - 1 <= bound; divisor += BlockWidth) {
        bool hit = false;
        for (std::uint32_t lane = 0; lane < BlockWidth; ++lane) {
            const std::uint32_t d = divisor + lane;
            hit |= Divides({table.inverse[d], table.mask[d]}, candidate);
        }
        if (hit)
            return true;
    }
    for (; divisor <= bound; ++divisor) {
        if (Divides({table.inverse[divisor], table.mask[divisor]}, candidate))
            return true;
    }
    return false;
}

} // namespace

void SearchPortable(std::int64_t first, std::int64_t last, PrimeSink& sink) {
    const DivisorTable& table = GetDivisorTable();
    // 64-bit counter: with last = 2^31 - 1 the loop steps once past it.
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        const std::uint32_t bound = ComputeDivisorBound(candidate);
        if (!HasDivisor(static_cast<std::uint32_t>(candidate), bound, table))
            ReportPrime(candidate, sink);
    }
}

} // namespace primora
