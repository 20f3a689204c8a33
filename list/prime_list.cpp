#include "prime_list.h"

#include "memory_reserve.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace primora {

namespace {

constexpr unsigned BlockBits = 16;
constexpr std::uint64_t BlockBytes = std::uint64_t{1} << BlockBits;
constexpr std::uint64_t BlockMask = BlockBytes - 1;
// 12 bytes of checkpoint per 128 entries keep primes near 1.1 bytes per entry,
// and a random read decodes at most 127 gap bytes.
constexpr std::int64_t CheckpointEvery = 128;
// A gap of 0 cannot occur between ascending values, so byte 0 marks an entry
// held whole in the next four bytes, after a gap too wide for one.
constexpr std::uint8_t EscapeByte = 0;
constexpr std::uint32_t MaxGap = 255;
constexpr int ValueBytes = 4;
constexpr unsigned BitsPerByte = 8;
constexpr std::uint32_t ByteMask = 0xFF;

// Memory left unused under a control group's limit once the list stops: as
// much as the search holds back under an address-space limit, for the box
// that says so, a save and the window's repaints.
constexpr std::uint64_t GroupMemoryKeptFree = SearchReserveBytes;

// Digits of the largest value, 4294967295.
constexpr std::size_t MaxDigits = 10;

constexpr std::uint32_t ThreeDigitsEnd = 1000;
// "000" to "999".
constexpr auto LastThreeDigits = [] {
    std::array<std::array<char, 3>, ThreeDigitsEnd> digits{};
    for (std::uint32_t n = 0; n < ThreeDigitsEnd; ++n)
        digits[n] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                     static_cast<char>('0' + n % 10)};
    return digits;
}();

// The digits of a value but its last three, kept from one line to the next:
// neighbouring entries share them, and formatting every value afresh would
// cost as much as writing the file.
struct LeadingDigits {
    std::uint32_t value = 0;
    char text[8] = {'0'}; // at most 7 digits below 2^32
    std::size_t length = 1;
};

// Writes the decimal text of `value` to `out`, which has room for MaxDigits;
// returns its length.
std::size_t FormatValue(std::uint32_t value, char* out, LeadingDigits& leading) {
    if (value < ThreeDigitsEnd)
        return static_cast<std::size_t>(std::to_chars(out, out + MaxDigits, value).ptr - out);
    if (value / ThreeDigitsEnd != leading.value) {
        leading.value = value / ThreeDigitsEnd;
        leading.length = static_cast<std::size_t>(
            std::to_chars(leading.text, leading.text + sizeof leading.text, leading.value).ptr -
            leading.text);
    }
    // A fixed-size copy: what lands past the leading digits is overwritten by
    // the last three, or lies past the text, within MaxDigits.
    std::memcpy(out, leading.text, sizeof leading.text);
    const auto& last = LastThreeDigits[value % ThreeDigitsEnd];
    std::memcpy(out + leading.length, last.data(), last.size());
    return leading.length + last.size();
}

// Grows a full vector as push_back would, so that the next push_back cannot
// fail; throws std::bad_alloc and leaves it as it was when it cannot grow.
template <typename T> void ReserveOneMore(std::vector<T>& values) {
    if (values.size() == values.capacity())
        values.reserve(std::max<std::size_t>(1, 2 * values.size()));
}

} // namespace

PrimeList::PrimeList() : groupMemory_(GroupMemory::OfThisProcess()) {}

void PrimeList::Clear() {
    blocks_ = decltype(blocks_)();
    byteCount_ = 0;
    checkpointValues_ = decltype(checkpointValues_)();
    checkpointOffsets_ = decltype(checkpointOffsets_)();
    count_ = 0;
    lastValue_ = 0;
    cachedIndex_ = -1;
    cachedValue_ = 0;
    cachedNextOffset_ = 0;
    groupMemory_ = GroupMemory::OfThisProcess();
    // Freed within the heap, the blocks stay charged to the group, and the
    // next list would find the limit as near as this one left it.
    if (groupMemory_.Limited())
        ::malloc_trim(0);
    if (onCleared_)
        onCleared_();
}

bool PrimeList::Append(std::string_view decimalText) {
    // The parse is needed anyway, and its checks cost the search nothing: a
    // text that is not a value's own decimal form is refused, not stored as
    // some other number.
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(decimalText.data(), decimalText.data() + decimalText.size(), value);
    if (error != std::errc{} || end != decimalText.data() + decimalText.size() ||
        (decimalText.size() > 1 && decimalText.front() == '0'))
        return false;

    assert(count_ == 0 || value > lastValue_);
    const bool checkpoint = count_ % CheckpointEvery == 0;
    const bool gap = !checkpoint && value - lastValue_ <= MaxGap;
    const int bytes = checkpoint ? 0 : gap ? 1 : 1 + ValueBytes;
    // An entry is far shorter than a block, so it needs at most one more.
    const bool newBlock =
        byteCount_ + static_cast<std::uint64_t>(bytes) > blocks_.size() * BlockBytes;
    // All that can fail comes before the first change, so a refused entry
    // leaves no trace but spare capacity.
    if ((checkpoint || newBlock) && !Reserve(checkpoint, newBlock))
        return false;

    if (checkpoint) {
        checkpointValues_.push_back(value);
        checkpointOffsets_.push_back(byteCount_);
    } else if (gap) {
        PushByte(static_cast<std::uint8_t>(value - lastValue_));
    } else {
        PushByte(EscapeByte);
        for (int shift = 0; shift < ValueBytes; ++shift)
            PushByte(static_cast<std::uint8_t>((value >> (shift * BitsPerByte)) & ByteMask));
    }
    lastValue_ = value;
    ++count_;
    return true;
}

std::string PrimeList::TextAt(std::int64_t index) const {
    return std::to_string(ValueAt(index));
}

std::uint8_t PrimeList::ByteAt(std::uint64_t offset) const {
    return blocks_[static_cast<std::size_t>(offset >> BlockBits)][offset & BlockMask];
}

std::uint64_t PrimeList::DecodeNext(std::uint64_t offset, std::uint32_t& value) const {
    const std::uint8_t gap = ByteAt(offset++);
    if (gap != EscapeByte) {
        value += gap;
        return offset;
    }
    value = 0;
    for (int shift = 0; shift < ValueBytes; ++shift)
        value |= std::uint32_t{ByteAt(offset++)} << (shift * BitsPerByte);
    return offset;
}

CopiedLines PrimeList::CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                 std::size_t room) const {
    // Room for the longest line lets each be formatted straight into `out`.
    const std::size_t longestLine = MaxDigits + lineEnd.size();
    if (room < longestLine)
        return {};
    // The walk keeps its place in locals: stores through `out` may alias the
    // members, which would otherwise be reloaded for every line.
    std::uint32_t value = ValueAt(first);
    std::uint64_t nextOffset = cachedNextOffset_;
    LeadingDigits leading;
    char* at = out;
    char* const lastLineStart = out + (room - longestLine);
    std::int64_t index = first;
    for (;;) {
        at += FormatValue(value, at, leading);
        for (const char c : lineEnd)
            *at++ = c;
        if (index + 1 == count_ || at > lastLineStart)
            break;
        ++index;
        if (index % CheckpointEvery == 0) {
            const auto checkpoint = static_cast<std::size_t>(index / CheckpointEvery);
            value = checkpointValues_[checkpoint];
            nextOffset = checkpointOffsets_[checkpoint];
        } else {
            nextOffset = DecodeNext(nextOffset, value);
        }
    }
    cachedIndex_ = index;
    cachedValue_ = value;
    cachedNextOffset_ = nextOffset;
    return {index - first + 1, static_cast<std::size_t>(at - out)};
}

void PrimeList::SetObserver(std::function<void()> onCleared) {
    onCleared_ = std::move(onCleared);
}

std::uint32_t PrimeList::ValueAt(std::int64_t index) const {
    assert(index >= 0 && index < count_);
    if (index == cachedIndex_)
        return cachedValue_;
    // Reading in order, as the list file writer does, is one gap byte a step.
    if (index == cachedIndex_ + 1 && index % CheckpointEvery != 0) {
        const std::uint8_t gap = ByteAt(cachedNextOffset_);
        if (gap != EscapeByte) {
            cachedIndex_ = index;
            cachedValue_ += gap;
            ++cachedNextOffset_;
            return cachedValue_;
        }
    }

    const std::int64_t checkpoint = index / CheckpointEvery;
    const std::int64_t first = checkpoint * CheckpointEvery;
    std::int64_t at = first;
    std::uint32_t value = checkpointValues_[static_cast<std::size_t>(checkpoint)];
    std::uint64_t offset = checkpointOffsets_[static_cast<std::size_t>(checkpoint)];
    if (cachedIndex_ > first && cachedIndex_ < index) {
        at = cachedIndex_;
        value = cachedValue_;
        offset = cachedNextOffset_;
    }
    for (; at < index; ++at)
        offset = DecodeNext(offset, value);

    cachedIndex_ = index;
    cachedValue_ = value;
    cachedNextOffset_ = offset;
    return value;
}

bool PrimeList::Reserve(bool checkpoint, bool newBlock) {
    if (newBlock) {
        const std::optional<std::uint64_t> headroom = groupMemory_.Headroom();
        if (headroom && *headroom < BlockBytes + GroupMemoryKeptFree)
            return false;
    }
    // The one place where the list allocates: what fails here is a refused
    // entry, not an exception.
    try {
        if (checkpoint) {
            ReserveOneMore(checkpointValues_);
            ReserveOneMore(checkpointOffsets_);
        }
        if (newBlock) {
            ReserveOneMore(blocks_);
            blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PrimeList::PushByte(std::uint8_t byte) {
    blocks_[static_cast<std::size_t>(byteCount_ >> BlockBits)][byteCount_ & BlockMask] = byte;
    ++byteCount_;
}

} // namespace primora
