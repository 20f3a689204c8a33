#include "prime_search.h"

#include "kernel_loops.h"

#include <charconv>

namespace primora {

void ReportPrime(std::int64_t prime, PrimeSink& sink) {
    char text[20];
    const auto end = std::to_chars(text, text + sizeof text, prime).ptr;
    sink.Receive(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void FindPrimes(Limit limit, PrimeSink& sink) {
    FindPrimesBetween(2, limit, sink);
}

void FindPrimesBetween(std::int64_t first, std::int64_t last, PrimeSink& sink) {
    FindPrimesBetween(first, last, sink, BestKernel());
}

void FindPrimesBetween(std::int64_t first, std::int64_t last, PrimeSink& sink,
                       SearchKernel kernel) {
    if (!KernelAvailable(kernel))
        kernel = SearchKernel::Portable;
    switch (kernel) {
#if defined(__x86_64__)
    case SearchKernel::Avx512:
        SearchAvx512(first, last, sink);
        return;
    case SearchKernel::Avx2:
        SearchAvx2(first, last, sink);
        return;
#endif
    default:
        SearchPortable(first, last, sink);
        return;
    }
}

} // namespace primora
