#include "list_file.h"

#include <QSaveFile>

namespace primora {

ListFileResult WriteListFile(const ListSource& list) {
    QSaveFile file(QString::fromLatin1(ListFileName));
    if (!file.open(QIODevice::WriteOnly))
        return {false, file.errorString()};
    const std::int64_t count = list.EntryCount();
    for (std::int64_t index = 0; index < count; ++index) {
        std::string line = list.EntryText(index);
        line += "\r\n";
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}

} // namespace primora
