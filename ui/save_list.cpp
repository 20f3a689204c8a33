#include "save_list.h"

#include "list_file.h"
#include "toolkit_services.h"

namespace primora {

void SaveList(const ListSource& list, ToolkitServices& services) {
    const ListFileResult result = WriteListFile(list);
    if (result.saved) {
        services.MessageBox(QString::fromLatin1(SavedPrompt), MessageIcon::Information,
                            QString::fromLatin1(SaveBoxTitle));
    } else {
        services.MessageBox(NotSavedMessage(result.reason), MessageIcon::Exclamation,
                            QString::fromLatin1(SaveBoxTitle));
    }
}

} // namespace primora
