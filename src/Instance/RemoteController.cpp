/*
 * Runs command texts that arrive as messages. DoProcessMessage only puts a text into a queue; the
 * queue's handler splits it into parts and works through them in order, so a pause does not block
 * the thread that delivers messages. A part is a pause, a request for a bug report, or a command
 * handed to the observers as MSG_EXECUTE. The controller is also the list of configured remotes.
 */
#include "Instance/RemoteController.h"

#include "Classes/DebugTools.h"
#include "Classes/Exceptions.h"
#include "Classes/Tools.h"

namespace skarvel {

namespace {

// The pause of a part "SLEEP <digits>..." (upper case, one blank), or -1.
int64_t PauseOf(const std::string& iPart) {
  static const std::string prefix = "SLEEP ";
  if (iPart.compare(0, prefix.size(), prefix) != 0) return -1;
  size_t end = prefix.size();
  while (end < iPart.size() && iPart[end] >= '0' && iPart[end] <= '9') ++end;
  // "SLEEP" without a number is no pause and goes to the observers like other commands. Text after
  // the digits is ignored: "SLEEP 500 x" pauses for 500.
  if (end == prefix.size()) return -1;
  const std::string digits = iPart.substr(prefix.size(), end - prefix.size());
  // A pause beyond the 32-bit range is an error, not a pause of that length.
  const size_t significant = digits.find_first_not_of('0');
  // Leading zeros do not count towards the length, so "000000000000500" is 500. The length is
  // tested first, which keeps std::stoll within its range: ten digits fit into 64 bits. 2147483647
  // passes, 2147483648 throws.
  if (significant != std::string::npos &&
      (digits.size() - significant > 10 || std::stoll(digits.substr(significant)) > 2147483647))
    throw EConvertError("'" + digits + "' is not a valid integer value");
  return significant == std::string::npos ? 0 : std::stoll(digits.substr(significant));
}

}  // namespace

// Cuts a text at its semicolons, trims the parts and drops empty ones: "A; SLEEP 500;;B" gives
// "A", "SLEEP 500" and "B". A text without a semicolon is one part and its quotes are not
// interpreted.
std::vector<std::string> SplitCommandText(const std::string& iText) {
  std::vector<std::string> raw;
  if (iText.find(';') == std::string::npos) {
    raw.push_back(iText);
  } else {
    const size_t n = iText.size();
    size_t p = 0;
    for (;;) {
      // A quote counts only as the first character of a part; semicolons inside it then do not
      // split.
      if (p < n && iText[p] == '"') {
        raw.push_back(ReadQuotedItem(iText, p));
        // Text between the closing quote and the next semicolon becomes a part of its own.
        if (p < n && iText[p] != ';') {
          const size_t end = std::min(iText.find(';', p), n);
          raw.push_back(iText.substr(p, end - p));
          p = end;
        }
      } else {
        const size_t end = std::min(iText.find(';', p), n);
        raw.push_back(iText.substr(p, end - p));
        p = end;
      }
      if (p >= n) break;
      ++p;  // the ";"
      if (p == n) {
        raw.emplace_back();
        break;
      }
    }
  }
  std::vector<std::string> result;
  for (const std::string& part : raw)
    if (std::string trimmed = Trim(part); !trimmed.empty()) result.push_back(std::move(trimmed));
  return result;
}

// ---------------------------------------------------------------- TRemoteList

IRemotePtr TRemoteList::GetItem(int iIndex) {
  return GetTypedItem<IRemote>(iIndex);
}

void TRemoteList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // Checked before the base class, so an object that is no remote is refused first.
  RequireItemInterface<IRemote>(iItem);
  TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
}

// ---------------------------------------------------------------- TRemoteController

TRemoteController::TRemoteController(IInstanceData& iInstance, bool iOwnsObjects)
    : TRemoteList(iInstance, iOwnsObjects),
      fRemoteCommands(std::make_unique<TAsyncQueue<std::string>>(true, "RemoteController CommandThread")) {
  // The handler is set before the start, so the thread finds it for the first command.
  fRemoteCommands->SetOnProcessItem([this](const std::string& iCommand, bool&) { ExecuteCommand(iCommand); });
  fRemoteCommands->Start();
}

TRemoteController::~TRemoteController() = default;

void TRemoteController::BeforeDestruction() {
  // Comes first so that a running SLEEP ends at once and does not hold up the release of the
  // queue.
  fStopping.SetEvent();
  TRemoteList::BeforeDestruction();
  fRemoteCommands.reset();
}

IBaseListPtr TRemoteController::CreateEmpty() {
  // A copy is a plain passive list of remotes, without a command thread of its own.
  auto list = CreateInstanceObject<TRemoteList>(Instance(), OwnsObjects());
  list->SetPassive(true);
  return list;
}

void TRemoteController::ExecuteCommand(const std::string& iCommand) {
  for (const std::string& part : SplitCommandText(iCommand)) {
    // An invalid pause throws here, after the parts before it have already run; the remaining
    // parts are dropped.
    const int64_t pause = PauseOf(part);
    if (pause >= 0) {
      // Through the clock, so that tests drive it; the controller's end cuts it short.
      if (fStopping.WaitFor(pause)) return;
    } else if (part == "BUGREPORT") {
      SaveDebugBugReport(Instance(), true);
    } else {
      NotifyObserversData(MSG_EXECUTE, MakeVariantArray({part}));
    }
  }
}

void TRemoteController::DoProcessMessage(const TMessageRec& iMessage) {
  // The queue is null once BeforeDestruction has run, and commands that arrive later are dropped.
  if (iMessage.MessageType == MSG_REMOTE_COMMAND && fRemoteCommands)
    fRemoteCommands->Enqueue(iMessage.DataAt(0).AsString());
}

}  // namespace skarvel
