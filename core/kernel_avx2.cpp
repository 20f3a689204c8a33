// The kernel for x86-64 processors with AVX2: 8 divisors per instruction.
// The file is compiled for baseline x86-64 and only the functions marked with
// the target attribute use AVX2, so no inline function that it shares with
// other files is ever emitted with instructions an older processor lacks.

#if defined(__x86_64__)

#include "divisibility.h"
#include "kernel_loops.h"

#include <immintrin.h>

#include <algorithm>

namespace primora {
namespace {

constexpr std::uint32_t Lanes = 8;
constexpr std::uint32_t BlocksPerGroup = GroupWidth / Lanes;
constexpr unsigned AllLanes = 0xFF;
constexpr int LeadLane = 1; // blend selector: lane 0 only

// The lanes of the block starting at `first` whose divisors are <= bound.
unsigned LanesUpTo(std::uint32_t first, std::uint32_t bound) {
    if (bound >= first + Lanes - 1)
        return AllLanes;
    if (bound < first)
        return 0;
    return (1u << (bound - first + 1)) - 1;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load(const std::uint32_t* words) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
}

// Zero exactly in the lanes whose divisor divides n (see Divides).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
Residues(__m256i n, const std::uint32_t* inverses, __m256i masks) {
    return _mm256_and_si256(_mm256_mullo_epi32(n, Load(inverses)), masks);
}

// One bit per lane, set where the lane is zero.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned ZeroLanes(__m256i v) {
    const __m256i zero = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(zero)));
}

// Blocks from `first` (a multiple of Lanes) on, each with its masks from the
// table and the lanes past the bound left out.
[[gnu::target("avx2"), gnu::always_inline]] inline bool
HasDivisorFrom(__m256i n, std::uint32_t first, std::uint32_t bound, const DivisorTable& table) {
    for (std::uint32_t block = first; block <= bound; block += Lanes) {
        const __m256i r = Residues(n, table.inverse + block, Load(table.mask + block));
        if ((ZeroLanes(r) & LanesUpTo(block, bound)) != 0)
            return true;
    }
    return false;
}

// Whether some divisor from 2 to bound divides the candidate. Exact: a lane's
// residue is zero exactly when its divisor divides (the argument is beside
// MakeDivisorConstants), lanes 0 and 1 of the first block are inert entries,
// and lanes past the bound are masked off. Blocks go in ascending order; a
// group's residues are folded by their lane-wise minimum, zero wherever one of
// them is, and checked as a whole. That changes when a hit is noticed, never
// whether there is one.
[[gnu::target("avx2"), gnu::always_inline]] inline bool
HasDivisor(std::uint32_t candidate, std::uint32_t bound, const DivisorTable& table) {
    const __m256i n = _mm256_set1_epi32(static_cast<int>(candidate));
    if (bound < GroupWidth)
        return HasDivisorFrom(n, 0, bound, table);

    // The first group spans several binades, so it takes its masks from the
    // table. It settles most composites.
    __m256i least = Residues(n, table.inverse, Load(table.mask));
    for (std::uint32_t block = 1; block < BlocksPerGroup; ++block)
        least = _mm256_min_epu32(
            least, Residues(n, table.inverse + block * Lanes, Load(table.mask + block * Lanes)));
    if (ZeroLanes(least) != 0)
        return true;

    // In the binade [b, 2b) with b >= GroupWidth, a group's divisor g + i has
    // the mask of b + i for every lane i > 0, since both have the power of two
    // of i. Only lane 0, g itself, differs from group to group. So the masks
    // stay in registers and the loop reads nothing but the inverses.
    const std::uint32_t fullGroupsEnd = (bound + 1) / GroupWidth * GroupWidth;
    std::uint32_t group = GroupWidth;
    for (std::uint32_t binade = GroupWidth; group < fullGroupsEnd; binade *= 2) {
        __m256i masks[BlocksPerGroup];
        for (std::uint32_t block = 0; block < BlocksPerGroup; ++block)
            masks[block] = Load(table.mask + binade + block * Lanes);
        const std::uint32_t end = std::min(2 * binade, fullGroupsEnd);
        for (; group < end; group += GroupWidth) {
            const __m256i lead = _mm256_blend_epi32(
                masks[0],
                _mm256_set1_epi32(static_cast<int>(table.groupLeadMask[group / GroupWidth])),
                LeadLane);
            least = Residues(n, table.inverse + group, lead);
            for (std::uint32_t block = 1; block < BlocksPerGroup; ++block)
                least = _mm256_min_epu32(
                    least, Residues(n, table.inverse + group + block * Lanes, masks[block]));
            if (ZeroLanes(least) != 0)
                return true;
        }
    }
    return HasDivisorFrom(n, group, bound, table);
}

} // namespace

[[gnu::target("avx2")]] void SearchAvx2(std::int64_t first, std::int64_t last, PrimeSink& sink) {
    const DivisorTable& table = GetDivisorTable();
    // 64-bit counter: with last = 2^31 - 1 the loop steps once past it.
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        const std::uint32_t bound = ComputeDivisorBound(candidate);
        if (!HasDivisor(static_cast<std::uint32_t>(candidate), bound, table))
            ReportPrime(candidate, sink);
    }
}

} // namespace primora

#endif
