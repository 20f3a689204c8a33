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

    const auto chunk = std::make_unique_for_overwrite<char[]>(ChunkBytes);
    const std::int64_t count = list.EntryCount();
    for (std::int64_t index = 0; index < count;) {
        std::size_t used = 0;
        const std::int64_t copied = list.CopyLines(index, LineEnd, chunk.get(), ChunkBytes, used);
        if (copied > 0) {
            if (!WriteAll(file, chunk.get(), used))
                return fail();
            index += copied;
            continue;
        }
        // A line longer than a whole chunk goes out on its own.
        const std::string text = list.EntryText(index);
        if (!WriteAll(file, text.data(), text.size()) ||
            !WriteAll(file, LineEnd.data(), LineEnd.size()))
            return fail();
        ++index;
    }
    if (!file.flush())
        return fail();
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}

std::int64_t ListSource::CopyLines(std::int64_t first, std::string_view lineEnd, char* out,
                                   std::size_t room, std::size_t& used) const {
    used = 0;
    std::int64_t index = first;
    for (const std::int64_t count = EntryCount(); index < count; ++index) {
        const std::string text = EntryText(index);
        if (text.size() + lineEnd.size() > room - used)
            break;
        used += text.copy(out + used, text.size());
        used += lineEnd.copy(out + used, lineEnd.size());
    }
    return index - first;
}

QString NotSavedMessage(const QString& reason) {
    return QString::fromLatin1(NotSavedText).arg(QString::fromLatin1(ListFileName), reason);
}

} // namespace primora
