// The list file writer next to the plainest way to put the same bytes on disk:
// one sequential write loop in large chunks, into the same directory. The
// writer's temporary file, rename and syncs of the file and the directory are
// part of its cost; the synced plain write shows how much of it the sync of
// the data alone takes. The writer reads three lists: lines held ready, the
// program's own compact list, and a list that offers nothing but EntryText.
// Run it from a directory on the disk of interest; read the ratios within one
// run.

#include "list_file.h"
#include "prime_list.h"
#include "sieve.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t PrimeLimit = 100'000'000;
constexpr std::int64_t PrimesBelowLimit = 5'761'455;
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
constexpr std::size_t LineEndBytes = 2;
constexpr char PlainFileName[] = "plain.txt";

// The list file's bytes for the primes to PrimeLimit, and where each line
// starts; the list hands out slices of them, so reading it costs next to
// nothing beside the writer.
class PrimeLines final : public primora::ListSource {
  public:
    PrimeLines() {
        ForEachPrime(2, PrimeLimit, [this](std::uint32_t prime) {
            lineStarts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
            bytes_ += std::to_string(prime);
            bytes_ += "\r\n";
        });
        lineStarts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }

    std::int64_t EntryCount() const override {
        return static_cast<std::int64_t>(lineStarts_.size()) - 1;
    }
    std::string EntryText(std::int64_t index) const override {
        const auto at = static_cast<std::size_t>(index);
        return bytes_.substr(lineStarts_[at], lineStarts_[at + 1] - lineStarts_[at] - LineEndBytes);
    }
    // The lines are held ready, so this is one copy per call: the writer's own
    // cost stands out.
    primora::CopiedLines CopyLines(std::int64_t first, std::string_view, char* out,
                                   std::size_t room) const override {
        const auto start = lineStarts_.begin() + first;
        const auto end = std::upper_bound(start, lineStarts_.end(), *start + room) - 1;
        const std::size_t used = *end - *start;
        std::memcpy(out, bytes_.data() + *start, used);
        return {end - start, used};
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::vector<std::uint32_t> lineStarts_;
};

const PrimeLines& Lines() {
    static const PrimeLines lines;
    return lines;
}

// The same list read through EntryText alone, as the writer reads a list that
// does not copy its text in place.
class TextOnlyLines final : public primora::ListSource {
  public:
    std::int64_t EntryCount() const override { return Lines().EntryCount(); }
    std::string EntryText(std::int64_t index) const override { return Lines().EntryText(index); }
};

// One fresh directory under the current one, current while the benchmarks
// run, so that every write lands on the same file system.
class ScratchDir final {
  public:
    ScratchDir() { QDir::setCurrent(dir_.path()); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() { QDir::setCurrent(previous_); }
    bool Entered() const { return dir_.isValid() && QDir::currentPath() == dir_.path(); }

  private:
    QString previous_ = QDir::currentPath();
    QTemporaryDir dir_{QDir::currentPath() + "/write_bench-XXXXXX"};
};

bool EnterScratch(benchmark::State& state) {
    static const ScratchDir scratch;
    if (!scratch.Entered())
        state.SkipWithError("cannot make a scratch directory");
    return scratch.Entered();
}

bool WritePlain(const std::string& bytes, bool sync) {
    std::FILE* file = std::fopen(PlainFileName, "wb");
    if (file == nullptr)
        return false;
    bool written = true;
    for (std::size_t offset = 0; written && offset < bytes.size(); offset += ChunkBytes) {
        const std::size_t size = std::min(ChunkBytes, bytes.size() - offset);
        written = std::fwrite(bytes.data() + offset, 1, size, file) == size;
    }
    written = written && std::fflush(file) == 0 && (!sync || ::fdatasync(::fileno(file)) == 0);
    return std::fclose(file) == 0 && written;
}

void Report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["lines"] = static_cast<double>(Lines().EntryCount());
}

void WriteList(benchmark::State& state, const primora::ListSource& list) {
    if (list.EntryCount() != PrimesBelowLimit) {
        state.SkipWithError("wrong prime count");
        return;
    }
    if (!EnterScratch(state))
        return;
    for (auto _ : state) {
        const primora::ListFileResult result = primora::WriteListFile(list);
        if (result.outcome != primora::ListFileOutcome::Saved) {
            state.SkipWithError(std::strerror(result.error));
            return;
        }
    }
    Report(state, Lines().Bytes().size());
}

void PlainWrite(benchmark::State& state, bool sync) {
    const std::string& bytes = Lines().Bytes();
    if (!EnterScratch(state))
        return;
    for (auto _ : state) {
        if (!WritePlain(bytes, sync)) {
            state.SkipWithError("plain write failed");
            return;
        }
    }
    Report(state, bytes.size());
}

void BM_WriteListFile(benchmark::State& state) {
    WriteList(state, Lines());
}
void BM_WriteListFileThroughText(benchmark::State& state) {
    WriteList(state, TextOnlyLines());
}
// The program's own list, compact and decoded as it is read.
void BM_WriteListFileFromPrimeList(benchmark::State& state) {
    static const primora::PrimeList* const list = [] {
        auto* primes = new primora::PrimeList;
        for (std::int64_t index = 0; index < Lines().EntryCount(); ++index) {
            // A refused entry leaves the list short, which WriteList reports.
            if (!primes->Append(Lines().EntryText(index)))
                break;
        }
        return primes;
    }();
    WriteList(state, *list);
}
void BM_PlainWrite(benchmark::State& state) {
    PlainWrite(state, false);
}
void BM_PlainWriteSynced(benchmark::State& state) {
    PlainWrite(state, true);
}

} // namespace

BENCHMARK(BM_WriteListFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteListFileThroughText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteListFileFromPrimeList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteSynced)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
