#include "list_file.h"

#include <QSaveFile>

#include <memory>
#include <string>
#include <string_view>

namespace primora {

namespace {

// Large enough that the system call per chunk costs next to nothing beside
// copying the bytes.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
constexpr std::string_view LineEnd = "\r\n";

// QIODevice::write may report a short count with no error set; writing the
// rest then fails with the system's own reason for the shortfall.
bool WriteAll(QSaveFile& file, const char* data, std::size_t size) {
    auto left = static_cast<qint64>(size);
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

ListFileResult WriteListFile(const ListSource& list) {
    QSaveFile file(QString::fromLatin1(ListFileName));
    // A directory that takes no new file but holds a writable old one: save in
    // place rather than not at all.
    file.setDirectWriteFallback(true);
    // Unbuffered, so every byte passes through WriteAll, where a failure is
    // seen with the system's reason. Qt's own buffer would report a short
    // write as "Unknown error", and on Qt 6.4 commit() ignores a failure to
    // write what is left in that buffer; flush() below stays as the guard.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, file.errorString()};

    // Read the reason before cancelWriting() replaces it, and commit() even so:
    // that removes the temporary file, and in place it closes the file, which
    // QSaveFile's destructor would otherwise try to delete.
    const auto fail = [&file] {
        ListFileResult result{false, file.errorString()};
        file.cancelWriting();
        file.commit();
        return result;
    };

    // The slack behind the chunk always has room for a line end.
    const auto chunk = std::make_unique<char[]>(ChunkBytes + LineEnd.size());
    std::size_t used = 0;
    const auto writeChunk = [&file, &chunk, &used] {
        const bool written = WriteAll(file, chunk.get(), used);
        used = 0;
        return written;
    };
    const std::int64_t count = list.EntryCount();
    for (std::int64_t index = 0; index < count; ++index) {
        if (used >= ChunkBytes && !writeChunk())
            return fail();
        std::size_t length = list.CopyEntryText(index, chunk.get() + used, ChunkBytes - used);
        if (used + length > ChunkBytes) {
            if (!writeChunk())
                return fail();
            length = list.CopyEntryText(index, chunk.get(), ChunkBytes);
        }
        // An entry longer than a whole chunk goes out on its own.
        if (length > ChunkBytes) {
            const std::string text = list.EntryText(index);
            if (!WriteAll(file, text.data(), text.size()))
                return fail();
            length = 0;
        }
        used += length;
        // Two stores, not a copy call: this runs once per line.
        chunk[used++] = LineEnd[0];
        chunk[used++] = LineEnd[1];
    }
    if (!writeChunk() || !file.flush())
        return fail();
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}

std::size_t ListSource::CopyEntryText(std::int64_t index, char* out, std::size_t room) const {
    const std::string text = EntryText(index);
    if (text.size() <= room)
        text.copy(out, text.size());
    return text.size();
}

QString NotSavedMessage(const QString& reason) {
    return QString::fromLatin1(NotSavedText).arg(QString::fromLatin1(ListFileName), reason);
}

} // namespace primora
