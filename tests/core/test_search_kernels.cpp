// Every search target against the search as first written (a 64-bit remainder
// for every divisor), and the division-free divisibility test against `%`.

#include "divisibility.h"
#include "kernel_cases.h"
#include "prime_search.h"
#include "search_targets.h"

#include <QTest>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using kernel_cases::Search;
using primora::SearchTarget;

// Runs the prime search on each compiled target and compares the result with lists that a plain
// remainder loop produces, then checks the precomputed divisor constants against the remainder
// operator. Qt Test runs each _data slot first, and the slot of the same name once per row; the
// metatype lets a target travel through those rows. The search tests share one cache of expected
// lists, while the divisibility tests read their constants straight from the shared divisor table.
Q_DECLARE_METATYPE(primora::SearchTarget)

namespace {

void AddTargetColumn() {
    QTest::addColumn<SearchTarget>("target");
}

void SkipUnavailable(const SearchTarget& target) {
    if (!primora::SearchTargetAvailable(target))
        QSKIP("this processor lacks the target's instructions");
}

} // namespace

class TestSearchKernels : public QObject {
    Q_OBJECT

  private slots:
    void matchesRemainderLoop_data();
    void matchesRemainderLoop();
    void findsSmallestFactorInEveryLane_data();
    void findsSmallestFactorInEveryLane();
    void unavailableTargetRunsAsActive();
    void divisibilityAgreesWithRemainder_data();
    void divisibilityAgreesWithRemainder();
    void everyTableDivisorAgreesWithRemainder();

  private:
    const std::vector<std::string>& Expected(std::int64_t first, std::int64_t last);
    // Keyed by the first and last number searched. The same spans come back for each target, so
    // the slow remainder loop runs once per span instead of once per row.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>> expected_;
};

const std::vector<std::string>& TestSearchKernels::Expected(std::int64_t first, std::int64_t last) {
    // An empty list is stored at once and filled only if the key is new, so a span without primes
    // is also computed just once. Later insertions leave the returned reference valid, since map
    // nodes do not move.
    auto [it, inserted] = expected_.try_emplace({first, last});
    if (inserted)
        it->second = kernel_cases::PrimesByRemainder(first, last);
    return it->second;
}

void TestSearchKernels::matchesRemainderLoop_data() {
    AddTargetColumn();
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    for (const SearchTarget& target : primora::CompiledSearchTargets()) {
        for (const kernel_cases::Span& span : kernel_cases::Spans()) {
            const std::string name = std::string(target.name) + ": " + span.name;
            QTest::newRow(name.c_str()) << target << qint64(span.first) << qint64(span.last);
        }
    }
}

void TestSearchKernels::matchesRemainderLoop() {
    QFETCH(SearchTarget, target);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    SkipUnavailable(target);

    QCOMPARE(Search(first, last, target), Expected(first, last));
}

void TestSearchKernels::findsSmallestFactorInEveryLane_data() {
    AddTargetColumn();
    for (const SearchTarget& target : primora::CompiledSearchTargets())
        QTest::newRow(std::string(target.name).c_str()) << target;
}

void TestSearchKernels::findsSmallestFactorInEveryLane() {
    QFETCH(SearchTarget, target);
    SkipUnavailable(target);

    // Static, so the candidates are built once and serve the rows of all targets.
    static const std::vector<kernel_cases::SingleFactor> candidates =
        kernel_cases::SingleFactorCandidates();
    for (const auto& [n, p] : candidates) {
        // Both ends of the range are n, so a missed factor p shows up as a result that isn't
        // empty, and the message names the factorisation.
        QVERIFY2(Search(n, n, target).empty(),
                 (std::to_string(n) + " = " + std::to_string(p) + " * " + std::to_string(n / p) +
                  " reported as prime")
                     .c_str());
    }
}

// The search must never run instructions that the processor lacks, whatever
// a caller asks for; the choice of FindPrimes is one that it can run.
void TestSearchKernels::unavailableTargetRunsAsActive() {
    constexpr std::int64_t First = kernel_cases::Top - 999;
    constexpr std::int64_t Last = kernel_cases::Top;
    // The made-up target keeps this list from being empty, so the fallback is tested even on a
    // processor that can run all compiled targets.
    std::vector<SearchTarget> unavailable = {{0, "none"}};
    for (const SearchTarget& target : primora::CompiledSearchTargets()) {
        if (!primora::SearchTargetAvailable(target))
            unavailable.push_back(target);
    }
    for (const SearchTarget& target : unavailable)
        QCOMPARE(Search(First, Last, target), Expected(First, Last));
    QVERIFY(primora::SearchTargetAvailable(primora::ActiveSearchTarget()));
}

void TestSearchKernels::divisibilityAgreesWithRemainder_data() {
    QTest::addColumn<quint32>("divisor");

    QTest::newRow("2") << 2u;
    QTest::newRow("3") << 3u;
    // Powers from 4 to 32768; 2 has its own row above.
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
    // The divisor itself is the index into both arrays, so a new row must stay within the table.
    const primora::DivisorConstants constants{table.inverse[divisor], table.mask[divisor]};

    // Rounds down, so largestK * divisor never exceeds LargestNumerator.
    const std::uint32_t largestK = primora::LargestNumerator / divisor;
    std::vector<std::uint32_t> numerators;
    for (const std::uint32_t k :
         {0u, 1u, 2u, 3u, 4u, 1000u, largestK / 2, largestK - 1, largestK}) {
        const std::uint32_t multiple = k * divisor;
        numerators.push_back(multiple);
        // For k = 0 the multiple is 0, and subtracting 1 would wrap to 4294967295.
        if (multiple > 0)
            numerators.push_back(multiple - 1);
        if (multiple < primora::LargestNumerator)
            numerators.push_back(multiple + 1);
    }
    constexpr std::uint32_t NearTop = 1000;
    // These numerators don't depend on the divisor, so they meet many different remainders.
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
        // Evaluated left to right: with a limit of 100, d = 7 would give 14 * 7 = 98.
        const std::uint32_t largestMultiple = primora::LargestNumerator / d * d;
        for (const std::uint32_t n : {d, 2 * d - 1, 2 * d + 1, d * d - 1, d * d, largestMultiple,
                                      largestMultiple - 1, largestMultiple + 1}) {
            // Drops values past the supported range, such as largestMultiple + 1 when d divides
            // the limit exactly. Even 46341 * 46341 = 2147488281 fits in 32 bits, so such a square
            // arrives here without wrapping.
            if (n > primora::LargestNumerator)
                continue;
            QVERIFY2(primora::Divides(constants, n) == (n % d == 0),
                     (std::to_string(n) + " / " + std::to_string(d)).c_str());
        }
    }
}

// Creates no application object. The moc output has to be included after it because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_APPLESS_MAIN(TestSearchKernels)
#include "test_search_kernels.moc"
