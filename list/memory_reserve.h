#pragma once

// What a search holds back so that the window stays usable once the list has
// taken all the memory there was: address space for the box, a save and the
// window's repaints. It knows nothing of the window; run_start.cpp fits the
// toolkit's paint threads in it.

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

} // namespace primora
