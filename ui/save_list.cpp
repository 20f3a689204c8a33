#include "save_list.h"

#include "list_file.h"
#include "toolkit_services.h"

#include <QString>

#include <cstring>

namespace primora {

namespace {

// %1 is the file name, %2 the system's reason.
constexpr char NotSavedText[] = "The list could not be saved to %1: %2";
constexpr char IncompleteText[] =
    "Saving stopped partway: %2\n%1 is now incomplete, and the list it held before is lost.";
constexpr char UnconfirmedText[] = "The list may not have been saved to %1: %2\n"
                                   "Save again to be sure; the list the file held before is lost.";
// %1 is the file name.
constexpr char LinkRefusedText[] = "The list could not be saved to %1: it is another user's "
                                   "symbolic link in a folder that everyone may write to";

QString FailurePrompt(const ListFileResult& result) {
    const QString fileName = QString::fromLatin1(ListFileName);
    // The system's reason, EACCES, would not say why.
    if (result.outcome == ListFileOutcome::LinkRefused)
        return QString::fromLatin1(LinkRefusedText).arg(fileName);
    const char* text = NotSavedText;
    if (result.outcome == ListFileOutcome::Incomplete)
        text = IncompleteText;
    else if (result.outcome == ListFileOutcome::Unconfirmed)
        text = UnconfirmedText;
    // One arg() call fills both at once, so a reason holding "%1" stays as it is.
    return QString::fromLatin1(text).arg(fileName,
                                         QString::fromLocal8Bit(std::strerror(result.error)));
}

} // namespace

void SaveList(const ListSource& list, ToolkitServices& services) {
    const ListFileResult result = WriteListFile(list);
    if (result.outcome == ListFileOutcome::Saved)
        services.MessageBox(QString::fromLatin1(SavedPrompt), MessageIcon::Information,
                            QString::fromLatin1(SaveBoxTitle));
    else
        services.MessageBox(FailurePrompt(result), MessageIcon::Exclamation,
                            QString::fromLatin1(SaveBoxTitle));
}

} // namespace primora
