#include "run_start.h"

#include "limit_check.h"
#include "prime_list.h"
#include "prime_search.h"
#include "toolkit_services.h"

namespace primora {
namespace {

class AppendingSink final : public PrimeSink {
  public:
    explicit AppendingSink(PrimeList& list) : list_(list) {}
    void Receive(std::string_view decimalText) override { list_.Append(decimalText); }

  private:
    PrimeList& list_;
};

} // namespace

QString CompletionText(std::int64_t count) {
    return QStringLiteral("Finished!\r\nPC could find %1 of prime number.").arg(count);
}

void RunStart(const QString& limitText, PrimeList& list, ToolkitServices& services) {
    const auto check =
        CheckLimit(std::u16string_view(reinterpret_cast<const char16_t*>(limitText.utf16()),
                                       static_cast<std::size_t>(limitText.size())));
    if (!check.accepted) {
        services.MessageBox(QString::fromLatin1(UnsuitableNumberPrompt), MessageIcon::Exclamation,
                            QString::fromLatin1(UnsuitableNumberTitle));
        return;
    }
    list.Clear();
    AppendingSink sink(list);
    services.ShowBusy(true);
    FindPrimes(check.limit, sink);
    services.ShowBusy(false);
    services.MessageBox(CompletionText(list.Count()), MessageIcon::Information);
}

} // namespace primora
