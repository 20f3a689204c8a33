#pragma once

// What a search holds back so that the window stays usable once the list has
// taken all the memory there was: address space for the box, a save and the
// window's repaints, and thread stacks small enough for a paint to start in
// it.

#include <cstddef>

namespace primora {

// Address space that the search holds back while the list grows and gives
// back when it stops.
inline constexpr std::size_t SearchReserveBytes = std::size_t{16} << 20;

// Address space held while the list grows, and given back before anything is
// shown. It is mapped, not allocated, so that no compiler can drop it, and
// never touched, so it costs no memory of its own.
class MemoryReserve {
  public:
    MemoryReserve();
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;
    ~MemoryReserve();

    bool Held() const;

    // Whether the address space still has as much again beside the reserve:
    // room for what the window system asks for while the list grows.
    static bool RoomBeside();

  private:
    void* start_;
};

// Qt paints large areas on a pool of threads and waits for them; one that
// cannot get its stack never runs, and the paint waits for ever. Threads start
// anew once idle ones have expired, as they do during a long search, so their
// stacks must fit in the reserve. Qt 6.8 paints on a pool of its own that no
// public interface reaches, and its threads, as those of Qt 6.4's global pool,
// ask for no stack size; so this makes the C library's default stack, that of
// every thread started from now on without a size of its own, as small as a
// paint allows.
void FitPaintThreadsInReserve();

} // namespace primora
