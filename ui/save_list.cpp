#include "save_list.h"

#include "list_file.h"
#include "toolkit_services.h"

namespace primora {

void SaveList(const ListSource& list, ToolkitServices& services) {
    const ListFileResult result = WriteListFile(list);
    if (result.outcome == ListFileOutcome::Saved) {
        services.MessageBox(QString::fromLatin1(SavedPrompt), MessageIcon::Information,
                            QString::fromLatin1(SaveBoxTitle));
        return;
    }
    const QString prompt = result.outcome == ListFileOutcome::Incomplete
                               ? IncompleteMessage(result.reason)
                               : NotSavedMessage(result.reason);
    services.MessageBox(prompt, MessageIcon::Exclamation, QString::fromLatin1(SaveBoxTitle));
}

} // namespace primora
