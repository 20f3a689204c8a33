/*
 * Fills PrimeList with ascending numbers given as decimal text and checks that the same text comes
 * back, by index through TextAt and in blocks of lines through CopyLines. Fill does the bulk
 * appending, with values from SievePrimes or from a shared table whose gaps run from 1 to the
 * whole 32-bit range. Reads go forwards, backwards and at random, since a result must not depend
 * on the read before it. Other tests cover what Clear resets, when the observer is called, and
 * that a refused text leaves the list as it was.
 */
#include "prime_list.h"
#include "sieve.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using primora::CopiedLines;
using primora::PrimeList;

namespace {

// Crosses the 32,767 entries that a 16-bit index could reach.
constexpr std::uint32_t SieveLimit = 400'000;
constexpr std::int64_t PrimesBelowSieveLimit = 33'860; // pi(400000), published
constexpr std::uint32_t LargestValue = 4'294'967'295;

// Appends the values in turn; false as soon as the list refuses one.
[[nodiscard]] bool Fill(PrimeList& list, const std::vector<std::uint32_t>& values) {
    return std::all_of(values.begin(), values.end(),
                       [&list](std::uint32_t value) { return list.Append(std::to_string(value)); });
}

std::vector<std::uint32_t> ToVector(const QList<quint32>& values) {
    return {values.begin(), values.end()};
}

} // namespace

class TestPrimeList : public QObject {
    Q_OBJECT

  private slots:
    void keepsPrimesAcrossSixteenBitEdge();
    void readsPrimesInAnyOrder();
    void storesAscendingValues_data();
    void storesAscendingValues();
    // QTest finds a table by the test's name plus _data, so forwarding here runs the copy test
    // over the same rows.
    void copiesLinesAsSaved_data() { storesAscendingValues_data(); }
    void copiesLinesAsSaved();
    void clearEmptiesAndNotifiesOnce();
    void appendNeverNotifies();
    void refusesTextOfNoValue_data();
    void refusesTextOfNoValue();
};

void TestPrimeList::keepsPrimesAcrossSixteenBitEdge() {
    const std::vector<std::uint32_t> primes = SievePrimes(SieveLimit);
    // Checks the sieve first, so that a fault there does not pass for one of the list.
    QCOMPARE(static_cast<std::int64_t>(primes.size()), PrimesBelowSieveLimit);

    PrimeList list;
    QVERIFY(Fill(list, primes));
    QCOMPARE(list.Count(), PrimesBelowSieveLimit);
    for (std::size_t index = 0; index < primes.size(); ++index)
        QCOMPARE(list.TextAt(static_cast<std::int64_t>(index)), std::to_string(primes[index]));

    // Reads the same entries through the base class. The first 32,767 entries fill indexes 0 to
    // 32,766, so index 32,767 is the first one beyond them.
    const primora::ListSource& source = list;
    QCOMPARE(source.EntryCount(), PrimesBelowSieveLimit);
    QCOMPARE(source.EntryText(32'766), std::string("386083"));
    QCOMPARE(source.EntryText(32'767), std::string("386093"));
    QCOMPARE(source.EntryText(PrimesBelowSieveLimit - 1), std::string("399989"));
}

void TestPrimeList::readsPrimesInAnyOrder() {
    const std::vector<std::uint32_t> primes = SievePrimes(SieveLimit);
    PrimeList list;
    QVERIFY(Fill(list, primes));

    for (std::int64_t index = list.Count() - 1; index >= 0; --index)
        QCOMPARE(list.TextAt(index), std::to_string(primes[static_cast<std::size_t>(index)]));

    std::vector<std::int64_t> order(primes.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = static_cast<std::int64_t>(index);
    // The fixed seed lets a failing order repeat on the next run.
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    for (const std::int64_t index : order) {
        QCOMPARE(list.TextAt(index), std::to_string(primes[static_cast<std::size_t>(index)]));
        // The same entry again, and its successor, as a view painting rows does.
        QCOMPARE(list.TextAt(index), std::to_string(primes[static_cast<std::size_t>(index)]));
        if (index + 1 < list.Count())
            QCOMPARE(list.TextAt(index + 1),
                     std::to_string(primes[static_cast<std::size_t>(index + 1)]));
    }
}

void TestPrimeList::storesAscendingValues_data() {
    QTest::addColumn<QList<quint32>>("values");

    QTest::newRow("single zero") << QList<quint32>{0};
    // A single gap of 4294967295, the widest that two 32-bit values can have.
    QTest::newRow("smallest and largest") << QList<quint32>{0, LargestValue};
    // Gaps of 255, 256, 255 and 1: the largest that fits a byte and the smallest that does not.
    QTest::newRow("gaps at the byte edge") << QList<quint32>{1, 256, 512, 767, 768};
    // 436273291 - 436273009 = 282, above the 255 that a byte holds.
    QTest::newRow("prime gap wider than a byte") << QList<quint32>{436'273'009, 436'273'291};
    QTest::newRow("largest primes below 2^31")
        << QList<quint32>{2'147'483'587, 2'147'483'629, 2'147'483'647};

    // Enough wide jumps to span several checkpoints and storage blocks.
    QList<quint32> wide;
    // The counter has 64 bits because a 32-bit one could not pass LargestValue: it would wrap and
    // the loop would not end. The loop makes 26,634 values, up to 4294950000.
    for (std::uint64_t value = 300'000'000; value <= LargestValue; value += 150'000)
        wide.push_back(static_cast<quint32>(value));
    QTest::newRow("long run of wide gaps") << wide;

    QList<quint32> mixed;
    std::mt19937 random(7);
    std::uint32_t value = 0;
    for (int step = 0; step < 50'000; ++step) {
        // Adds at least 1, so the values strictly ascend. Every tenth step adds up to 500000 and
        // the others up to 300, at most 2513500000 in all, so the sum cannot wrap.
        value += 1 + ((step % 10 == 0) ? random() % 500'000 : random() % 300);
        mixed.push_back(value);
    }
    QTest::newRow("narrow gaps among random jumps") << mixed;
}

void TestPrimeList::storesAscendingValues() {
    QFETCH(QList<quint32>, values);
    const std::vector<std::uint32_t> expected = ToVector(values);

    PrimeList list;
    QVERIFY(Fill(list, expected));
    QCOMPARE(list.Count(), static_cast<std::int64_t>(expected.size()));
    for (std::size_t index = 0; index < expected.size(); ++index)
        QCOMPARE(list.TextAt(static_cast<std::int64_t>(index)), std::to_string(expected[index]));
    // The comparison comes before the decrement, so the body sees size - 1 down to 0 although the
    // index is unsigned.
    for (std::size_t index = expected.size(); index-- > 0;)
        QCOMPARE(list.TextAt(static_cast<std::int64_t>(index)), std::to_string(expected[index]));
}

void TestPrimeList::copiesLinesAsSaved() {
    QFETCH(QList<quint32>, values);
    const std::vector<std::uint32_t> entries = ToVector(values);
    PrimeList list;
    QVERIFY(Fill(list, entries));
    const auto count = static_cast<std::int64_t>(entries.size());

    // From the longest line alone up to many lines a call; from the start and
    // from the middle; with random reads in between that move the list's
    // cached position.
    std::mt19937 random(11);
    // 12 bytes hold ten digits plus CR LF, the longest line; 13 leaves one byte over, which must
    // not receive part of the next line.
    for (const std::size_t room : {12, 13, 97, 1 << 16}) {
        for (const std::int64_t first : {std::int64_t{0}, count / 2}) {
            std::string expected;
            for (std::int64_t index = first; index < count; ++index)
                expected += std::to_string(entries[static_cast<std::size_t>(index)]) + "\r\n";
            std::vector<char> buffer(room);
            std::string written;
            for (std::int64_t index = first; index < count;) {
                const CopiedLines copied =
                    list.CopyLines(index, "\r\n", buffer.data(), buffer.size());
                // A call that copied nothing would leave index in place, and the loop would not
                // end.
                QVERIFY(copied.entries > 0);
                written.append(buffer.data(), copied.bytes);
                index += copied.entries;
                list.TextAt(static_cast<std::int64_t>(random() % entries.size()));
            }
            QCOMPARE(written, expected);
        }
    }
    // Less room than the longest line: nothing.
    std::vector<char> tooSmall(11);
    // Room is judged by the longest possible line, not by the one at hand: the row with a single 0
    // needs just 3 bytes, yet 11 must still give nothing.
    const CopiedLines none = list.CopyLines(0, "\r\n", tooSmall.data(), tooSmall.size());
    QCOMPARE(none.entries, 0);
    QCOMPARE(none.bytes, 0u);
}

void TestPrimeList::clearEmptiesAndNotifiesOnce() {
    PrimeList list;
    int notices = 0;
    list.SetObserver([&notices] { ++notices; });

    QVERIFY(Fill(list, SievePrimes(SieveLimit)));
    list.Clear();
    QCOMPARE(notices, 1);
    QCOMPARE(list.Count(), 0);

    // A list refilled after Clear shows only the new entries.
    QVERIFY(Fill(list, {89, 97}));
    QCOMPARE(list.Count(), 2);
    // 89 lies far below 399,989, the last entry before Clear, so a value left over from the old
    // list would show in these texts.
    QCOMPARE(list.TextAt(0), std::string("89"));
    QCOMPARE(list.TextAt(1), std::string("97"));

    // Clearing an empty list notifies as well, so the count goes from 1 to 3.
    list.Clear();
    list.Clear();
    QCOMPARE(notices, 3);
    QCOMPARE(list.Count(), 0);
}

// An observer hears of Clear but not of growth, here over 33,860 appends.
void TestPrimeList::appendNeverNotifies() {
    PrimeList list;
    int notices = 0;
    list.SetObserver([&notices] { ++notices; });
    QVERIFY(Fill(list, SievePrimes(SieveLimit)));
    QCOMPARE(notices, 0);
}

void TestPrimeList::refusesTextOfNoValue_data() {
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("minus sign") << QByteArray("-7");
    QTest::newRow("plus sign") << QByteArray("+7");
    // If taken as a number, this would come back as 11, a different text from the one given.
    QTest::newRow("leading zero") << QByteArray("011");
    QTest::newRow("leading space") << QByteArray(" 11");
    QTest::newRow("trailing letter") << QByteArray("11a");
    // LargestValue + 1, which would wrap to 0 in 32 bits.
    QTest::newRow("one past the largest") << QByteArray("4294967296");
    // 2^64 + 11, which would wrap to 11 in 64 bits, a value that could follow the 7 already in the
    // list.
    QTest::newRow("twenty digits") << QByteArray("18446744073709551627");
}

void TestPrimeList::refusesTextOfNoValue() {
    QFETCH(QByteArray, text);
    PrimeList list;
    QVERIFY(Fill(list, {7}));

    QVERIFY(!list.Append(std::string_view(text.constData(), std::size_t(text.size()))));
    QCOMPARE(list.Count(), 1);
    // The next entry is stored after 7 as if nothing had come between.
    QVERIFY(list.Append("11"));
    QCOMPARE(list.TextAt(0), std::string("7"));
    QCOMPARE(list.TextAt(1), std::string("11"));
}

QTEST_APPLESS_MAIN(TestPrimeList)
#include "test_prime_list.moc"
