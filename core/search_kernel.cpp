#include "search_kernel.h"

namespace primora {

bool KernelAvailable(SearchKernel kernel) {
    switch (kernel) {
    case SearchKernel::Portable:
        return true;
#if defined(__x86_64__)
    // These ask for the operating system's support of the wider registers too.
    case SearchKernel::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case SearchKernel::Avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
#else
    case SearchKernel::Avx2:
    case SearchKernel::Avx512:
        return false;
#endif
    }
    return false;
}

SearchKernel BestKernel() {
    static const SearchKernel best = KernelAvailable(SearchKernel::Avx512) ? SearchKernel::Avx512
                                     : KernelAvailable(SearchKernel::Avx2) ? SearchKernel::Avx2
                                                                           : SearchKernel::Portable;
    return best;
}

} // namespace primora
