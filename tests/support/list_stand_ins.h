#pragma once

// What the list file tests save and check with: lists of known entries
// (written out by hand, or by a sieve independent of the program's search),
// lists that read as the window's list does or that stall or count, a save in
// a child process as another user, and a check of what a failed save left.

#include "list_file.h"
#include "list_file_faults.h"
#include "sieve.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace saving {

using faults::ChildSetup;
using faults::GiveAway;
using faults::InjectedFault;
using faults::KeepGroup;
using faults::Placement;
using faults::ReadBytes;
using faults::ScratchDir;
using faults::Target;
using faults::WriteBytes;
using primora::ListFileName;
using primora::ListFileOutcome;
using primora::ListFileResult;
using primora::ListSource;
using primora::WriteListFile;

inline const QByteArray PrimesTo10Bytes = "2\r\n3\r\n5\r\n7\r\n";
inline const QByteArray PrimesTo100Bytes =
    "2\r\n3\r\n5\r\n7\r\n11\r\n13\r\n17\r\n19\r\n23\r\n29\r\n"
    "31\r\n37\r\n41\r\n43\r\n47\r\n53\r\n59\r\n61\r\n67\r\n71\r\n"
    "73\r\n79\r\n83\r\n89\r\n97\r\n";
inline const QStringList PrimesTo10 = {"2", "3", "5", "7"};
inline const QStringList PrimesTo100 = {"2",  "3",  "5",  "7",  "11", "13", "17", "19", "23",
                                        "29", "31", "37", "41", "43", "47", "53", "59", "61",
                                        "67", "71", "73", "79", "83", "89", "97"};

// Big enough for the primes to 1000, too small for those to 100,000.
inline constexpr qint64 SmallDiskBytes = 64 * 1024;

class VectorList final : public ListSource {
  public:
    explicit VectorList(std::vector<std::string> entries) : entries_(std::move(entries)) {}
    explicit VectorList(const QStringList& entries) {
        for (const QString& entry : entries)
            entries_.push_back(entry.toStdString());
    }
    std::int64_t EntryCount() const override { return static_cast<std::int64_t>(entries_.size()); }
    std::string EntryText(std::int64_t index) const override {
        return entries_[static_cast<std::size_t>(index)];
    }

  private:
    std::vector<std::string> entries_;
};

// Hands out lines the way a list that formats into the writer's buffer may:
// a few at a time, and none when the first does not fit.
class InPlaceList final : public ListSource {
  public:
    explicit InPlaceList(const ListSource& list) : list_(list) {}
    std::int64_t EntryCount() const override { return list_.EntryCount(); }
    std::string EntryText(std::int64_t index) const override { return list_.EntryText(index); }
    primora::CopiedLines CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                   std::size_t room) const override {
        std::size_t used = 0;
        std::int64_t index = first;
        for (; index < EntryCount() && index - first < LinesPerCall; ++index) {
            const std::string line = list_.EntryText(index) + std::string(lineEnd);
            if (line.size() > room - used)
                break;
            used += line.copy(out + used, line.size());
        }
        return {index - first, used};
    }

  private:
    static constexpr std::int64_t LinesPerCall = 7;
    const ListSource& list_;
};

// Writes through either way of reading the list.
inline ListFileResult WriteThrough(const ListSource& list, bool inPlace) {
    return inPlace ? WriteListFile(InPlaceList(list)) : WriteListFile(list);
}

// Primes by a sieve, a method independent of the program's search.
inline VectorList PrimesUpTo(int limit) {
    std::vector<std::string> primes;
    for (const std::uint32_t prime : SievePrimes(static_cast<std::uint32_t>(limit)))
        primes.push_back(std::to_string(prime));
    return VectorList(std::move(primes));
}

inline QStringList EntriesOf(const QString& path) {
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QString SystemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

inline QByteArray JoinLines(const ListSource& list) {
    QByteArray bytes;
    for (std::int64_t index = 0; index < list.EntryCount(); ++index)
        bytes += QByteArray::fromStdString(list.EntryText(index)) + "\r\n";
    return bytes;
}

// Who saves: whoever runs the test, root (so the test needs root), or nobody.
enum class Saver { TestUser, Root, Nobody };

struct ChildSave {
    faults::ChildRun run;
    ListFileResult result;
    uid_t saver = 0; // the user that saved
};

// WriteListFile in a forked child, with its outcome sent back.
inline ChildSave WriteInChild(const ListSource& list, const ChildSetup& setup) {
    ChildSave save;
    save.run = faults::RunInChild(setup, [&list] {
        const ListFileResult result = WriteListFile(list);
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        out << static_cast<int>(result.outcome) << result.error << ::geteuid();
        return report;
    });
    if (save.run.exitCode == 0) {
        QDataStream in(save.run.report);
        int outcome = 0;
        in >> outcome >> save.result.error >> save.saver;
        save.result.outcome = static_cast<ListFileOutcome>(outcome);
    }
    return save;
}

// The permission bits of a file, its owner and its group.
struct Ownership {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

inline Ownership OwnershipOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path), &status) != 0)
        return {};
    return {status.st_mode & 07777, status.st_uid, status.st_gid};
}

// Ten-digit entries counted up from a fixed start. Halfway it tells the test,
// through a pipe, that the file is being written, and goes on; at the last
// entry it waits to be killed, so the save can never complete.
class StallingList final : public ListSource {
  public:
    StallingList(std::int64_t count, int readyFd) : count_(count), readyFd_(readyFd) {}
    std::int64_t EntryCount() const override { return count_; }
    std::string EntryText(std::int64_t index) const override {
        if (index == count_ / 2) {
            // A test never told times out waiting, which fails it.
            [[maybe_unused]] const ssize_t told = ::write(readyFd_, "w", 1);
        }
        if (index == count_ - 1) {
            for (;;)
                ::pause();
        }
        return std::to_string(FirstEntry + index);
    }

  private:
    static constexpr std::int64_t FirstEntry = 1'000'000'000;
    std::int64_t count_ = 0;
    int readyFd_ = -1;
};

// Ten-digit entries counted up from a fixed start, made as they are read.
class CountingList final : public ListSource {
  public:
    explicit CountingList(std::int64_t count) : count_(count) {}
    std::int64_t EntryCount() const override { return count_; }
    std::string EntryText(std::int64_t index) const override {
        return std::to_string(FirstEntry + index);
    }
    // The same bytes, written out by a loop of their own.
    QByteArray Bytes() const {
        QByteArray bytes;
        for (std::int64_t index = 0; index < count_; ++index)
            bytes += QByteArray::number(FirstEntry + index) + "\r\n";
        return bytes;
    }

  private:
    static constexpr std::int64_t FirstEntry = 1'000'000'000;
    std::int64_t count_ = 0;
};

using Faults = std::vector<InjectedFault>;

inline InjectedFault Fail(const std::vector<long>& calls, int error, Target target = Target::Any,
                          int only = 0) {
    return {calls, error, target, only};
}

// What a failed save leaves in the list file.
enum class Left {
    Previous,            // the old list, byte for byte
    NewList,             // the whole new list
    PrefixOfNewList,     // the first bytes of the new list, and nothing else
    NewListOverPrevious, // the new list, then what follows it in the old one
    Empty,               // no byte, of either list
    NoFile,
};

// Checks that the list file at `path` holds what `left` says.
inline void CompareLeft(const QString& path, Left left, const QByteArray& previous,
                        const QByteArray& newList) {
    const QByteArray bytes = ReadBytes(path);
    switch (left) {
    case Left::Previous:
        QCOMPARE(bytes, previous);
        break;
    case Left::NewList:
        QCOMPARE(bytes, newList);
        break;
    case Left::PrefixOfNewList:
        QVERIFY(!bytes.isEmpty());
        QVERIFY(bytes.size() < newList.size());
        QVERIFY(newList.startsWith(bytes));
        break;
    case Left::NewListOverPrevious:
        QCOMPARE(bytes, newList + previous.mid(newList.size()));
        break;
    case Left::Empty:
        QCOMPARE(bytes, QByteArray());
        break;
    case Left::NoFile:
        QVERIFY(!QFileInfo::exists(path));
        break;
    }
}

// What the list file's name ends on, made in the test's own folder: never the
// machine's own devices, which a faulty save would replace.
enum class Node {
    LinkToFullDevice,
    LinkToNullDevice,
    PipeWithReader,
    PipeWithoutReader,
    PipeWithoutReaderInReadOnlyFolder,
    BlockDevice,
    Socket,
    LinkLoop,
};

// Reads a named pipe on a thread of its own until its writer closes it, or
// for at most ten seconds. Opened before the save, so that a reader is there.
class PipeReader final {
  public:
    explicit PipeReader(const QString& path)
        : fd_(::open(QFile::encodeName(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ >= 0)
            thread_ = std::thread([this] { Drain(); });
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { Got(); }

    bool Open() const { return fd_ >= 0; }
    // Waits for the writer to close the pipe.
    QByteArray Got() {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        return got_;
    }

  private:
    void Drain() {
        constexpr int WaitMilliseconds = 10'000;
        char buffer[4096];
        // Until a writer has come, the pipe shows no hang-up, only its data.
        for (pollfd ready{fd_, POLLIN, 0}; ::poll(&ready, 1, WaitMilliseconds) > 0;) {
            const ssize_t read = ::read(fd_, buffer, sizeof buffer);
            if (read > 0)
                got_.append(buffer, read);
            else if (read == 0 || (errno != EAGAIN && errno != EINTR))
                return;
        }
    }

    int fd_ = -1;
    std::thread thread_;
    QByteArray got_;
};

// Makes a device node at `path`; else says why it cannot be made or used.
inline std::optional<faults::Unavailable> MakeDevice(const QString& path, mode_t type,
                                                     dev_t device) {
    if (::mknod(QFile::encodeName(path), type | 0666, device) != 0)
        return faults::Unavailable{true, "mknod is not allowed here: " + SystemWords(errno)};
    struct statvfs fileSystem {};
    if (::statvfs(QFile::encodeName(path), &fileSystem) == 0 && (fileSystem.f_flag & ST_NODEV))
        return faults::Unavailable{true,
                                   "the temporary folder's file system is mounted nodev, so no "
                                   "device in it can be opened"};
    return std::nullopt;
}

} // namespace saving
