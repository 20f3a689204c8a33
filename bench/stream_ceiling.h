#pragma once

// The ceiling that the top of the range can reach: how fast one core reads a
// buffer the size of the divisor table's inverses with nothing but loads, in
// the widest vectors of a search target. Near the top, every prime streams
// those inverses once, so no kernel can test faster than this loop reads.

#include "search_targets.h"

#include <cstdint>

// Bytes of the buffer: the table's inverses, which a prime near the top reads
// once.
std::int64_t StreamBufferBytes();

// Seconds that `passes` reads of that buffer take with the loads of `target`
// (an available one). Leaves Highway's choice of target as it was.
double StreamSeconds(const primora::SearchTarget& target, std::int64_t passes);
