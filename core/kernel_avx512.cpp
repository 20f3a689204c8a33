// The kernel for x86-64 processors with AVX-512F: 16 divisors per instruction.
// The file is compiled for baseline x86-64 and only the functions marked with
// the target attribute use AVX-512, so no inline function that it shares with
// other files is ever emitted with instructions an older processor lacks.

#if defined(__x86_64__)

#include "divisibility.h"
#include "kernel_loops.h"

#include <immintrin.h>

#include <algorithm>

namespace primora {
namespace {

constexpr std::uint32_t Lanes = 16;
constexpr std::uint32_t BlocksPerGroup = GroupWidth / Lanes;
constexpr __mmask16 AllLanes = 0xFFFF;
constexpr __mmask16 LeadLane = 1;

// The lanes of the block starting at `first` whose divisors are <= bound.
__mmask16 LanesUpTo(std::uint32_t first, std::uint32_t bound) {
    if (bound >= first + Lanes - 1)
        return AllLanes;
    if (bound < first)
        return 0;
    return static_cast<__mmask16>((1u << (bound - first + 1)) - 1);
}

[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i Load(const std::uint32_t* words) {
    return _mm512_load_si512(words);
}

// Zero exactly in the lanes whose divisor divides n (see Divides).
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i
Residues(__m512i n, const std::uint32_t* inverses, __m512i masks) {
    return _mm512_and_si512(_mm512_mullo_epi32(n, Load(inverses)), masks);
}

// The masked form with every lane set is plain vpminud; GCC 12's unmasked
// _mm512_min_epu32 trips -Wmaybe-uninitialized.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i MinLanes(__m512i a, __m512i b) {
    return _mm512_mask_min_epu32(a, AllLanes, a, b);
}

[[gnu::target("avx512f"), gnu::always_inline]] inline bool AnyZero(__m512i v) {
    return _mm512_testn_epi32_mask(v, v) != 0;
}

// Blocks from `first` (a multiple of Lanes) on, each with its masks from the
// table and the lanes past the bound left out.
[[gnu::target("avx512f"), gnu::always_inline]] inline bool
HasDivisorFrom(__m512i n, std::uint32_t first, std::uint32_t bound, const DivisorTable& table) {
    for (std::uint32_t block = first; block <= bound; block += Lanes) {
        const __m512i r = Residues(n, table.inverse + block, Load(table.mask + block));
        if (_mm512_mask_testn_epi32_mask(LanesUpTo(block, bound), r, r) != 0)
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
[[gnu::target("avx512f"), gnu::always_inline]] inline bool
HasDivisor(std::uint32_t candidate, std::uint32_t bound, const DivisorTable& table) {
    const __m512i n = _mm512_set1_epi32(static_cast<int>(candidate));
    if (bound < GroupWidth)
        return HasDivisorFrom(n, 0, bound, table);

    // The first group spans several binades, so it takes its masks from the
    // table. It settles most composites.
    __m512i least = Residues(n, table.inverse, Load(table.mask));
    for (std::uint32_t block = 1; block < BlocksPerGroup; ++block)
        least = MinLanes(
            least, Residues(n, table.inverse + block * Lanes, Load(table.mask + block * Lanes)));
    if (AnyZero(least))
        return true;

    // In the binade [b, 2b) with b >= GroupWidth, a group's divisor g + i has
    // the mask of b + i for every lane i > 0, since both have the power of two
    // of i. Only lane 0, g itself, differs from group to group. So the masks
    // stay in registers and the loop reads nothing but the inverses.
    const std::uint32_t fullGroupsEnd = (bound + 1) / GroupWidth * GroupWidth;
    std::uint32_t group = GroupWidth;
    for (std::uint32_t binade = GroupWidth; group < fullGroupsEnd; binade *= 2) {
        __m512i masks[BlocksPerGroup];
        for (std::uint32_t block = 0; block < BlocksPerGroup; ++block)
            masks[block] = Load(table.mask + binade + block * Lanes);
        const std::uint32_t end = std::min(2 * binade, fullGroupsEnd);
        for (; group < end; group += GroupWidth) {
            const __m512i lead = _mm512_mask_set1_epi32(
                masks[0], LeadLane, static_cast<int>(table.groupLeadMask[group / GroupWidth]));
            least = Residues(n, table.inverse + group, lead);
            for (std::uint32_t block = 1; block < BlocksPerGroup; ++block)
                least = MinLanes(least,
                                 Residues(n, table.inverse + group + block * Lanes, masks[block]));
            if (AnyZero(least))
                return true;
        }
    }
    return HasDivisorFrom(n, group, bound, table);
}

} // namespace

[[gnu::target("avx512f")]] void SearchAvx512(std::int64_t first, std::int64_t last,
                                             PrimeSink& sink) {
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
