// Every search kernel against the search as first written (a 64-bit remainder
// for every divisor), and the division-free divisibility test against `%`.

#include "divisibility.h"
#include "prime_search.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using primora::SearchKernel;

Q_DECLARE_METATYPE(primora::SearchKernel)

namespace {

constexpr std::int64_t Top = 2147483647;
constexpr std::int64_t LargestBound = 46340; // floor(sqrt(2^31 - 1))

class CollectingSink final : public primora::PrimeSink {
  public:
    void Receive(std::string_view decimalText) override { texts.emplace_back(decimalText); }
    std::vector<std::string> texts;
};

bool IsPrimeByRemainder(std::int64_t candidate) {
    const auto bound = static_cast<std::int64_t>(std::floor(std::sqrt(double(candidate))));
    for (std::int64_t divisor = 2; divisor <= bound; ++divisor) {
        if (candidate % divisor == 0)
            return false;
    }
    return true;
}

std::vector<std::string> PrimesByRemainder(std::int64_t first, std::int64_t last) {
    std::vector<std::string> primes;
    for (std::int64_t candidate = first; candidate <= last; ++candidate) {
        if (IsPrimeByRemainder(candidate))
            primes.push_back(std::to_string(candidate));
    }
    return primes;
}

std::vector<std::string> Search(std::int64_t first, std::int64_t last, SearchKernel kernel) {
    CollectingSink sink;
    primora::FindPrimesBetween(first, last, sink, kernel);
    return sink.texts;
}

void AddKernelColumn() {
    QTest::addColumn<SearchKernel>("kernel");
}

const std::vector<std::pair<const char*, SearchKernel>> Kernels = {
    {"portable", SearchKernel::Portable},
    {"avx2", SearchKernel::Avx2},
    {"avx512", SearchKernel::Avx512},
};

void SkipUnavailable(SearchKernel kernel) {
    if (!primora::KernelAvailable(kernel))
        QSKIP("this processor lacks the kernel's instructions");
}

// The largest prime r with p * r <= 2^31 - 1; then p is the only divisor of
// p * r from 2 to its divisor bound, whenever r >= p.
std::int64_t LargestCofactor(std::int64_t p) {
    std::int64_t r = Top / p;
    while (!IsPrimeByRemainder(r))
        --r;
    return r;
}

} // namespace

class TestSearchKernels : public QObject {
    Q_OBJECT

  private slots:
    void matchesRemainderLoop_data();
    void matchesRemainderLoop();
    void findsSmallestFactorInEveryLane_data();
    void findsSmallestFactorInEveryLane();
    void unavailableKernelRunsAsPortable();
    void divisibilityAgreesWithRemainder_data();
    void divisibilityAgreesWithRemainder();
    void everyTableDivisorAgreesWithRemainder();

  private:
    const std::vector<std::string>& Expected(std::int64_t first, std::int64_t last);
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>> expected_;
};

const std::vector<std::string>& TestSearchKernels::Expected(std::int64_t first, std::int64_t last) {
    auto [it, inserted] = expected_.try_emplace({first, last});
    if (inserted)
        it->second = PrimesByRemainder(first, last);
    return it->second;
}

void TestSearchKernels::matchesRemainderLoop_data() {
    AddKernelColumn();
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    struct Window {
        std::string name;
        std::int64_t first;
        std::int64_t last;
    };
    std::vector<Window> windows = {
        {"every candidate from 2 to 2,000,000", 2, 2'000'000},
        {"top 20,000, ending at 2^31 - 1", Top - 19'999, Top},
        {"2^31 - 1 alone", Top, Top},
        {"bound 46340 from its first candidate", LargestBound * LargestBound,
         LargestBound * LargestBound + 2000},
    };
    // The largest primes below 46341: p^2 has the bound p, so p is the last
    // divisor tried, while p^2 - 1 has the bound p - 1.
    for (const std::int64_t p : {46337, 46327, 46309, 46307, 46301}) {
        const std::string square = std::to_string(p) + "^2";
        windows.push_back({square + " - 1 to " + square + " + 1", p * p - 1, p * p + 1});
    }
    for (const std::int64_t p : {46337, 46327}) {
        const std::string square = std::to_string(p) + "^2";
        windows.push_back(
            {square + " - 1000 to " + square + " + 1000", p * p - 1000, p * p + 1000});
    }

    for (const auto& [kernelName, kernel] : Kernels) {
        for (const Window& window : windows) {
            const std::string name = std::string(kernelName) + ": " + window.name;
            QTest::newRow(name.c_str()) << kernel << qint64(window.first) << qint64(window.last);
        }
    }
}

void TestSearchKernels::matchesRemainderLoop() {
    QFETCH(SearchKernel, kernel);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    SkipUnavailable(kernel);

    QCOMPARE(Search(first, last, kernel), Expected(first, last));
}

void TestSearchKernels::findsSmallestFactorInEveryLane_data() {
    AddKernelColumn();
    for (const auto& [kernelName, kernel] : Kernels)
        QTest::newRow(kernelName) << kernel;
}

// For every prime p up to the largest bound, three candidates whose only
// divisor from 2 to their bound is p: p^2 (p is the bound, in a tail block),
// p times the next prime (p in or next to the tail), and p times the largest
// prime that keeps the product in range (p deep inside a full group). Over all
// p this puts the one divisor in every lane of every block position.
void TestSearchKernels::findsSmallestFactorInEveryLane() {
    QFETCH(SearchKernel, kernel);
    SkipUnavailable(kernel);

    static const std::vector<std::int64_t> primes = [] {
        std::vector<std::int64_t> found;
        for (std::int64_t p = 2; p <= LargestBound; ++p) {
            if (IsPrimeByRemainder(p))
                found.push_back(p);
        }
        return found;
    }();
    static const std::vector<std::int64_t> cofactors = [] {
        std::vector<std::int64_t> found;
        for (const std::int64_t p : primes)
            found.push_back(LargestCofactor(p));
        return found;
    }();

    for (std::size_t i = 0; i < primes.size(); ++i) {
        const std::int64_t p = primes[i];
        std::vector<std::int64_t> candidates = {p * p, cofactors[i] >= p ? p * cofactors[i] : 0};
        if (i + 1 < primes.size() && p * primes[i + 1] <= Top)
            candidates.push_back(p * primes[i + 1]);
        for (const std::int64_t n : candidates) {
            if (n == 0)
                continue;
            const std::vector<std::string> found = Search(n, n, kernel);
            QVERIFY2(found.empty(), (std::to_string(n) + " = " + std::to_string(p) + " * " +
                                     std::to_string(n / p) + " reported as prime")
                                        .c_str());
        }
    }
}

void TestSearchKernels::unavailableKernelRunsAsPortable() {
    for (const auto& [kernelName, kernel] : Kernels) {
        if (primora::KernelAvailable(kernel))
            continue;
        QCOMPARE(Search(Top - 999, Top, kernel), Expected(Top - 999, Top));
    }
    QVERIFY(primora::KernelAvailable(SearchKernel::Portable));
    QVERIFY(primora::KernelAvailable(primora::BestKernel()));
}

void TestSearchKernels::divisibilityAgreesWithRemainder_data() {
    QTest::addColumn<quint32>("divisor");

    QTest::newRow("2") << 2u;
    QTest::newRow("3") << 3u;
    for (std::uint32_t k = 2; k <= 15; ++k)
        QTest::newRow(("2^" + std::to_string(k)).c_str()) << (1u << k);
    QTest::newRow("46340, the largest bound") << 46340u;
    QTest::newRow("46337, the largest prime below 46341") << 46337u;
    QTest::newRow("46341, the end of the table") << 46341u;
    QTest::newRow("3 * 5 * 7 * 11 * 13") << 15015u;
    QTest::newRow("2^5 * 3^6") << 23328u;
}

// Multiples k * d and their neighbours for small, middle and largest k, and
// the numerators just below 2^31.
void TestSearchKernels::divisibilityAgreesWithRemainder() {
    QFETCH(quint32, divisor);
    const primora::DivisorTable& table = primora::GetDivisorTable();
    const primora::DivisorConstants constants{table.inverse[divisor], table.mask[divisor]};

    const std::uint32_t largestK = primora::LargestNumerator / divisor;
    std::vector<std::uint32_t> numerators;
    for (const std::uint32_t k :
         {0u, 1u, 2u, 3u, 4u, 1000u, largestK / 2, largestK - 1, largestK}) {
        const std::uint32_t multiple = k * divisor;
        numerators.push_back(multiple);
        if (multiple > 0)
            numerators.push_back(multiple - 1);
        if (multiple < primora::LargestNumerator)
            numerators.push_back(multiple + 1);
    }
    constexpr std::uint32_t NearTop = 1000;
    for (std::uint32_t below = 0; below < NearTop; ++below)
        numerators.push_back(primora::LargestNumerator - below);

    for (const std::uint32_t n : numerators) {
        QVERIFY2(primora::Divides(constants, n) == (n % divisor == 0),
                 (std::to_string(n) + " / " + std::to_string(divisor)).c_str());
    }
}

void TestSearchKernels::everyTableDivisorAgreesWithRemainder() {
    const primora::DivisorTable& table = primora::GetDivisorTable();
    for (std::uint32_t d = 2; d <= primora::LargestDivisor; ++d) {
        const primora::DivisorConstants constants{table.inverse[d], table.mask[d]};
        const std::uint32_t largestMultiple = primora::LargestNumerator / d * d;
        for (const std::uint32_t n : {d, 2 * d - 1, 2 * d + 1, d * d - 1, d * d, largestMultiple,
                                      largestMultiple - 1, largestMultiple + 1}) {
            if (n > primora::LargestNumerator)
                continue;
            QVERIFY2(primora::Divides(constants, n) == (n % d == 0),
                     (std::to_string(n) + " / " + std::to_string(d)).c_str());
        }
    }
}

QTEST_APPLESS_MAIN(TestSearchKernels)
#include "test_search_kernels.moc"
