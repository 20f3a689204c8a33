// The kernel test without Qt, for processors that the tests reach only under
// emulation: every compiled target that the processor runs, on the spans
// and single-factor candidates of the Qt test, against the remainder loop.
// Usage: kernel_check EXPECTED_TARGET; also fails when FindPrimes would run
// another target, after the question which targets run here or after the
// forced runs.

#include "kernel_cases.h"
#include "search_targets.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

class Tally {
  public:
    void Check(bool passed, const std::string& what) {
        std::printf("%s: %s\n", passed ? "PASS" : "FAIL", what.c_str());
        ++(passed ? passed_ : failed_);
    }
    int Finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        return failed_ == 0 ? 0 : 1;
    }

  private:
    int passed_ = 0;
    int failed_ = 0;
};

std::string Name(const primora::SearchTarget& target) {
    return std::string(target.name);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s EXPECTED_TARGET\n", argv[0]);
        return 2;
    }
    const std::string_view expected = argv[1];
    Tally tally;
    const auto checkActive = [&](const char* when) {
        const std::string active = Name(primora::ActiveSearchTarget());
        tally.Check(active == expected, std::string("FindPrimes runs ") + active + " " + when +
                                            ", expected " + std::string(expected));
    };
    // Highway 1.0.3 answers this question and leaves its dispatch on a lesser
    // target (plain SVE2 where SVE_256 is due) unless the core sets it back.
    std::vector<primora::SearchTarget> available;
    for (const primora::SearchTarget& target : primora::CompiledSearchTargets()) {
        if (primora::SearchTargetAvailable(target))
            available.push_back(target);
        else
            std::printf("SKIP: %s, not available here\n", Name(target).c_str());
    }
    checkActive("after the question which targets run here");

    const std::vector<kernel_cases::Span> spans = kernel_cases::Spans();
    std::vector<std::vector<std::string>> primes;
    for (const kernel_cases::Span& span : spans)
        primes.push_back(kernel_cases::PrimesByRemainder(span.first, span.last));
    const std::vector<kernel_cases::SingleFactor> singles = kernel_cases::SingleFactorCandidates();

    for (const primora::SearchTarget& target : available) {
        for (std::size_t i = 0; i < spans.size(); ++i) {
            tally.Check(kernel_cases::Search(spans[i].first, spans[i].last, target) == primes[i],
                        Name(target) + ": " + spans[i].name);
        }
        std::size_t reported = 0;
        for (const auto& [n, p] : singles) {
            if (!kernel_cases::Search(n, n, target).empty()) {
                std::printf("%s reports %lld = %lld * %lld as prime\n", Name(target).c_str(),
                            static_cast<long long>(n), static_cast<long long>(p),
                            static_cast<long long>(n / p));
                ++reported;
            }
        }
        tally.Check(reported == 0, Name(target) + ": " + std::to_string(singles.size()) +
                                       " composites with a single factor up to their bound");
    }
    checkActive("after the forced runs");
    return tally.Finish();
}
