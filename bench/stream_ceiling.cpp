// The streaming loop, compiled once per instruction set like the search.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "stream_ceiling.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/aligned_allocator.h>
#include <hwy/highway.h>

#include "divisibility.h"
#include "stream_ceiling.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace stream_ceiling {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Folds every word into four independent accumulators, so that neither a
// dependency chain nor the compiler shortens the reading.
std::uint32_t StreamWords(const std::uint32_t* words, std::size_t count, std::int64_t passes) {
    const hn::ScalableTag<std::uint32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    auto a = hn::Zero(d);
    auto b = a;
    auto c = a;
    auto e = a;
    for (std::int64_t pass = 0; pass < passes; ++pass) {
        std::size_t i = 0;
        for (; i + 4 * lanes <= count; i += 4 * lanes) {
            a = hn::Xor(a, hn::Load(d, words + i));
            b = hn::Xor(b, hn::Load(d, words + i + lanes));
            c = hn::Xor(c, hn::Load(d, words + i + 2 * lanes));
            e = hn::Xor(e, hn::Load(d, words + i + 3 * lanes));
        }
        for (; i + lanes <= count; i += lanes)
            a = hn::Xor(a, hn::Load(d, words + i));
    }
    return hn::GetLane(hn::Xor(hn::Xor(a, b), hn::Xor(c, e)));
}

} // namespace HWY_NAMESPACE
} // namespace stream_ceiling
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stream_ceiling {
HWY_EXPORT(StreamWords);
} // namespace stream_ceiling

std::int64_t StreamBufferBytes() {
    return sizeof(primora::DivisorTable::inverse);
}

double StreamSeconds(const primora::SearchTarget& target, std::int64_t passes) {
    constexpr std::size_t Words = sizeof(primora::DivisorTable::inverse) / sizeof(std::uint32_t);
    static const auto buffer = [] {
        auto words = hwy::AllocateAligned<std::uint32_t>(Words);
        for (std::size_t i = 0; i < Words; ++i)
            words[i] = static_cast<std::uint32_t>(i);
        return words;
    }();
    std::int64_t available = 0;
    for (const primora::SearchTarget& each : primora::CompiledSearchTargets()) {
        if (primora::SearchTargetAvailable(each))
            available |= each.id;
    }
    hwy::SetSupportedTargetsForTest(target.id);
    const auto start = std::chrono::steady_clock::now();
    // Called through the dispatch table, so it cannot be left out.
    HWY_DYNAMIC_DISPATCH(stream_ceiling::StreamWords)(buffer.get(), Words, passes);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Back to the targets that the search runs here, as the search itself
    // leaves them after a forced run.
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(available);
    return elapsed.count();
}
#endif
