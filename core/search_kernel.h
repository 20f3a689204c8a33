#pragma once

// Names the ways the search can run its divisibility tests and picks the
// fastest one that this processor offers. Every kernel finds exactly the same
// primes; they differ only in speed. It does not search.

namespace primora {

enum class SearchKernel {
    Portable, // plain C++, any processor
    Avx2,     // 8 divisors at a time, x86-64 with AVX2
    Avx512,   // 16 divisors at a time, x86-64 with AVX-512F
};

// True when this processor and operating system can run `kernel`. Portable is
// always available; the others never are on a build for another architecture.
bool KernelAvailable(SearchKernel kernel);

// The fastest available kernel. The choice is made once, from what the
// processor reports at run time, and then stays the same.
SearchKernel BestKernel();

} // namespace primora
