#pragma once

// The prime list that List1 shows: ascending whole numbers 0..4294967295, as
// the search finds the primes, at about one byte per entry for primes. An
// entry becomes decimal text only when it is read.
// It does not sort, does not check primality, and tells its observer only when
// it is cleared, never on append: a search appends millions of entries while
// the window is busy, and the view reads the final count when it next paints.
// When memory runs out it refuses the entry and stays as it was; it does not
// refuse later entries by itself. Memory counts as run out also where a
// control group's limit is near: the kernel would end the program there
// rather than fail an allocation.

#include "group_memory.h"
#include "list_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace primora {

class PrimeList final : public ListSource {
  public:
    PrimeList();
    PrimeList(const PrimeList&) = delete;
    PrimeList& operator=(const PrimeList&) = delete;

    // Removes all entries and frees their storage, reads the control groups'
    // limits afresh, then calls the observer once.
    void Clear();
    // Appends the whole number whose decimal text is decimalText (0 to
    // 4294967295: digits only, no sign, no leading zeros) after the last entry
    // and returns true. Precondition: it is greater than the last entry.
    // Returns false and leaves the list exactly as it was when the memory for
    // it cannot be had, or when decimalText is no such text. Never throws, and
    // does not call the observer.
    [[nodiscard]] bool Append(std::string_view decimalText);

    std::int64_t Count() const { return count_; }
    // Precondition: 0 <= index < Count(). Reading index 0, 1, 2, ... in turn
    // costs constant time per entry.
    std::string TextAt(std::int64_t index) const;

    std::int64_t EntryCount() const override { return Count(); }
    std::string EntryText(std::int64_t index) const override { return TextAt(index); }
    CopiedLines CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                          std::size_t room) const override;

    // Called after every Clear; replaces the previous observer. Empty to stop.
    void SetObserver(std::function<void()> onCleared);

  private:
    std::uint32_t ValueAt(std::int64_t index) const;
    // Decodes the entry whose encoding starts at offset, given the previous
    // value; returns the offset just past it.
    std::uint64_t DecodeNext(std::uint64_t offset, std::uint32_t& value) const;
    std::uint8_t ByteAt(std::uint64_t offset) const;
    // Makes room for one more checkpoint and one more block, as asked,
    // without changing any entry; false when it cannot.
    [[nodiscard]] bool Reserve(bool checkpoint, bool newBlock);
    // Precondition: Reserve made room for the byte.
    void PushByte(std::uint8_t byte);

    // Bytes live in fixed blocks, so growth never copies the whole list.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::uint64_t byteCount_ = 0;
    // Every CheckpointEvery-th entry is held whole here, with the offset of the
    // next entry's encoding, for random access.
    std::vector<std::uint32_t> checkpointValues_;
    std::vector<std::uint64_t> checkpointOffsets_;
    std::int64_t count_ = 0;
    std::uint32_t lastValue_ = 0;

    // The entry read last, so that reading the next one is a single step.
    mutable std::int64_t cachedIndex_ = -1;
    mutable std::uint32_t cachedValue_ = 0;
    mutable std::uint64_t cachedNextOffset_ = 0;

    // Read before the list grows, so that growing allocates nothing for it.
    GroupMemory groupMemory_;

    std::function<void()> onCleared_;
};

} // namespace primora
