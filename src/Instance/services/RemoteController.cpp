#include "Instance/services/RemoteController.h"

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// White space as "\s" of a regular expression takes it.
bool IsWhiteSpace(char iChar) {
  return iChar == ' ' || iChar == '\t' || iChar == '\n' || iChar == '\r' || iChar == '\f' || iChar == '\v';
}

// The pause of a part "SLEEP <digits>..." (upper case, one blank), or -1.
int64_t PauseOf(const std::string& iPart) {
  static const std::string prefix = "SLEEP ";
  if (iPart.compare(0, prefix.size(), prefix) != 0) return -1;
  size_t end = prefix.size();
  while (end < iPart.size() && iPart[end] >= '0' && iPart[end] <= '9') ++end;
  if (end == prefix.size()) return -1;
  const std::string digits = iPart.substr(prefix.size(), end - prefix.size());
  // A pause beyond the 32-bit range is an error, not a pause of that length.
  const size_t significant = digits.find_first_not_of('0');
  if (significant != std::string::npos &&
      (digits.size() - significant > 10 || std::stoll(digits.substr(significant)) > 2147483647))
    throw EConvertError("'" + digits + "' is not a valid integer value");
  return significant == std::string::npos ? 0 : std::stoll(digits.substr(significant));
}

}  // namespace

std::vector<std::string> SplitCommandText(const std::string& iText) {
  std::vector<std::string> raw;
  if (iText.find(';') == std::string::npos) {
    raw.push_back(iText);
  } else {
    const size_t n = iText.size();
    size_t p = 0;
    for (;;) {
      if (p < n && iText[p] == '"') {
        raw.push_back(ReadQuotedItem(iText, p));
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

// ---------------------------------------------------------------- vocabulary

bool TCommandVerb::Matches(const std::string& iCommand, std::string* oArguments) const {
  if (!TakesArguments) {
    if (iCommand != Text) return false;
    if (oArguments) oArguments->clear();
    return true;
  }
  if (iCommand.size() <= Text.size() || iCommand.compare(0, Text.size(), Text) != 0 ||
      !IsWhiteSpace(iCommand[Text.size()]))
    return false;
  size_t start = Text.size();
  while (start < iCommand.size() && IsWhiteSpace(iCommand[start])) ++start;
  if (start == iCommand.size()) return false;
  if (oArguments) *oArguments = iCommand.substr(start);
  return true;
}

const TCommandVerbs& TCommandVocabulary::TServer::Current(TCommandVerbs& ioScratch) const {
  if (Verbs) return *Verbs;
  ioScratch.clear();
  (*Describe)(ioScratch);
  return ioScratch;
}

void TCommandVocabulary::Enter(TServer iServer) {
  std::lock_guard<std::mutex> guard(fMutex);
  for (TServer& server : fServers)
    if (server.Name == iServer.Name) {
      server = std::move(iServer);
      return;
    }
  fServers.push_back(std::move(iServer));
}

void TCommandVocabulary::AddServer(const std::string& iServer, TDescribeVerbs iDescribe) {
  Enter({iServer, std::make_shared<const TDescribeVerbs>(std::move(iDescribe)), nullptr});
}

void TCommandVocabulary::AddServer(const std::string& iServer, TCommandVerbs iVerbs) {
  Enter({iServer, nullptr, std::make_shared<const TCommandVerbs>(std::move(iVerbs))});
}

void TCommandVocabulary::RemoveServer(const std::string& iServer) {
  std::lock_guard<std::mutex> guard(fMutex);
  std::erase_if(fServers, [&](const TServer& iEntry) { return iEntry.Name == iServer; });
}

std::vector<TCommandVocabulary::TServer> TCommandVocabulary::Servers() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fServers;
}

std::string TCommandVocabulary::FindServer(const std::string& iCommand) {
  TCommandVerbs scratch;
  for (const TServer& server : Servers())
    for (const TCommandVerb& verb : server.Current(scratch))
      if (verb.Matches(iCommand)) return server.Name;
  return {};
}

std::vector<std::string> TCommandVocabulary::GetTemplates() {
  std::vector<std::string> result;
  TCommandVerbs scratch;
  for (const TServer& server : Servers())
    for (const TCommandVerb& verb : server.Current(scratch))
      if (verb.Listed) result.push_back(verb.Text);
  return result;
}

// ---------------------------------------------------------------- TRemoteList

IRemotePtr TRemoteList::GetItem(int iIndex) {
  return GetTypedItem<IRemote>(iIndex);
}

void TRemoteList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  RequireItemInterface<IRemote>(iItem);
  TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
}

// ---------------------------------------------------------------- TRemoteController

TRemoteController::TRemoteController(IInstanceData& iInstance, bool iOwnsObjects)
    : TRemoteList(iInstance, iOwnsObjects),
      fCommandThread(std::make_unique<TSimpleThread>(true, [this] { RunCommands(); }, CommandThreadName)) {
  fCommandThread->Start();
}

TRemoteController::~TRemoteController() { fCommandThread.reset(); }

void TRemoteController::BeforeDestruction() {
  // Ends a pause at once; what is still queued is dropped.
  fCommandThread.reset();
  TRemoteList::BeforeDestruction();
}

IBaseListPtr TRemoteController::CreateEmpty() {
  auto list = CreateInstanceObject<TRemoteList>(Instance(), OwnsObjects());
  list->SetPassive(true);
  return list;
}

void TRemoteController::ExecuteCommand(const std::string& iCommand) { Queue(iCommand, false); }

void TRemoteController::DoProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_REMOTE_COMMAND) Queue(iMessage.DataAt(0).AsString(), true);
}

void TRemoteController::Queue(const std::string& iText, bool iRemote) {
  std::vector<TStep> steps;
  try {
    for (std::string& part : SplitCommandText(iText)) {
      const int64_t pause = PauseOf(part);
      steps.push_back({pause >= 0 ? std::string() : std::move(part), pause});
    }
  } catch (...) {
    AddSteps(std::move(steps), iRemote);
    throw;
  }
  AddSteps(std::move(steps), iRemote);
}

void TRemoteController::AddSteps(std::vector<TStep> iSteps, bool iRemote) {
  if (iSteps.empty()) return;
  {
    std::lock_guard<std::mutex> guard(fLanesMutex);
    auto lane = iRemote ? std::find_if(fLanes.begin(), fLanes.end(), [](const TLane& l) { return l.Remote; })
                        : fLanes.end();
    if (lane == fLanes.end()) lane = fLanes.insert(fLanes.end(), TLane{iRemote, 0, {}});
    for (TStep& step : iSteps) lane->Steps.push_back(std::move(step));
  }
  if (fCommandThread) fCommandThread->SignalEvent();
}

void TRemoteController::RunCommands() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    std::string command;
    bool found = false;
    int64_t wait = INFINITE_WAIT;
    {
      std::lock_guard<std::mutex> guard(fLanesMutex);
      const int64_t now = TickCount64();
      for (auto lane = fLanes.begin(); lane != fLanes.end() && !found;) {
        // A pause starts when the lane reaches it; the wait below is the SLEEP.
        while (lane->ResumeAt <= now && !lane->Steps.empty() && lane->Steps.front().Pause >= 0) {
          lane->ResumeAt = now + lane->Steps.front().Pause;
          lane->Steps.pop_front();
        }
        if (lane->ResumeAt > now) {
          const int64_t left = lane->ResumeAt - now;
          wait = wait == INFINITE_WAIT ? left : std::min(wait, left);
          ++lane;
        } else if (lane->Steps.empty()) {
          lane = fLanes.erase(lane);
        } else {
          command = std::move(lane->Steps.front().Command);
          lane->Steps.pop_front();
          found = true;
        }
      }
    }
    if (found)
      HandOut(command);
    else
      self->WaitForEvent(wait);
  }
}

void TRemoteController::HandOut(const std::string& iCommand) {
  ISystemLogPtr log = Instance().GetSystemLog();
  try {
    if (iCommand == "BUGREPORT") {
      SaveDebugBugReport(Instance(), true);
      return;
    }
    if (fVocabulary.FindServer(iCommand).empty() && log) log->Log(lcWarning, "Unknown command \"" + iCommand + "\"");
    NotifyObserversData(MSG_EXECUTE, MakeVariantArray({iCommand}));
  } catch (const std::exception& e) {
    // The text goes on: its other commands do not depend on this one having worked.
    if (log) log->Log(lcError, "Command \"" + iCommand + "\" failed: " + e.what());
  } catch (...) {
    if (log) log->Log(lcError, "Command \"" + iCommand + "\" failed");
  }
}

}  // namespace skarvel
