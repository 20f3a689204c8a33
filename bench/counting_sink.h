#pragma once

// A sink that only counts, so a benchmark times the search and not the list.

#include "prime_search.h"

#include <benchmark/benchmark.h>

#include <cstdint>

class CountingSink final : public primora::PrimeSink {
  public:
    void Receive(std::string_view decimalText) override {
        ++count;
        benchmark::DoNotOptimize(decimalText.data());
    }
    std::int64_t count = 0;
};
