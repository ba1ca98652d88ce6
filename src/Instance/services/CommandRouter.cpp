#include "Instance/services/CommandRouter.h"
#include "Instance/services/CommandOutcome.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <shared_mutex>
#include <unordered_map>

#include "Classes/core/Clock.h"
#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/RoutedCommand.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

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

std::string InQuotes(const std::string& iText) { return "\"" + iText + "\""; }

// A part's first word, ended where FindVerb ends the words of a verb.
std::string CommandWordOf(const std::string& iPart) {
  size_t end = 0;
  while (end < iPart.size() && !IsWhiteSpaceASCII(iPart[end])) ++end;
  return iPart.substr(0, end);
}

// The edit distance of two texts, or iLimit + 1 once it is sure to exceed iLimit.
size_t CommandEditDistance(const std::string& iA, const std::string& iB, size_t iLimit) {
  const size_t la = iA.size(), lb = iB.size();
  if ((la > lb ? la - lb : lb - la) > iLimit) return iLimit + 1;
  std::vector<size_t> row(lb + 1);
  for (size_t j = 0; j <= lb; ++j) row[j] = j;
  for (size_t i = 1; i <= la; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= lb; ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (iA[i - 1] == iB[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    if (best > iLimit) return iLimit + 1;
  }
  return row[lb];
}

std::string SyntaxOf(const TCommandVerb& iVerb) {
  if (!iVerb.Shape.TakesArguments()) return iVerb.Words;
  return iVerb.Words + " " + (iVerb.Shape.Syntax().empty() ? std::string("<arguments>") : iVerb.Shape.Syntax());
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

// ---------------------------------------------------------------- calls and shapes

const std::string& TCommandCall::Group(size_t iIndex) const {
  static const std::string none;
  return iIndex < Groups.size() ? Groups[iIndex] : none;
}

TCommandShape TCommandShape::Text(std::string iSyntax) {
  return Custom(
      [](const std::string& iArguments, std::vector<std::string>& oGroups) {
        oGroups = {iArguments};
        return true;
      },
      std::move(iSyntax));
}

TCommandShape TCommandShape::Pattern(const std::string& iExpression, std::string iSyntax, bool iWhole) {
  auto expression = std::make_shared<const std::regex>(iExpression);
  return Custom(
      [expression, iWhole](const std::string& iArguments, std::vector<std::string>& oGroups) {
        std::smatch match;
        const bool matched = iWhole ? std::regex_match(iArguments, match, *expression)
                                    : std::regex_search(iArguments, match, *expression,
                                                        std::regex_constants::match_continuous);
        if (!matched) return false;
        oGroups.clear();
        for (size_t i = 1; i < match.size(); ++i) oGroups.push_back(match[i].matched ? match[i].str() : std::string());
        return true;
      },
      std::move(iSyntax));
}

TCommandShape TCommandShape::Custom(TParse iParse, std::string iSyntax) {
  TCommandShape shape;
  shape.fTakesArguments = true;
  shape.fParse = std::move(iParse);
  shape.fSyntax = std::move(iSyntax);
  return shape;
}

bool TCommandShape::Parse(const std::string& iArguments, std::vector<std::string>& oGroups) const {
  if (!fTakesArguments) return iArguments.empty();
  if (iArguments.empty()) return false;
  return !fParse || fParse(iArguments, oGroups);
}

ICommandRouterPtr RequireCommandRouter(IInstanceData& iInstance) { return iInstance.RequireService<ICommandRouter>(); }

std::string TCommandResult::Message() const {
  std::string result;
  for (const std::string& failure : Failures) result += (result.empty() ? "" : "; ") + failure;
  return result;
}

// Open while a command of the text is still to be handled; the router's
// reading of the text keeps it open until every command is handed on.
class TCommandOutcome {
public:
  void Open() {
    std::lock_guard<std::mutex> guard(fMutex);
    ++fOpen;
  }
  void Close() {
    bool done;
    std::vector<std::function<void()>> whenDone;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      done = --fOpen == 0;
      if (done) whenDone.swap(fWhenDone);
    }
    if (!done) return;
    fDone.SetEvent();
    // Called once each, then dropped: what they keep (a waiting command's hold) goes with them.
    // A caller's notice that fails is reported as the closing thread's fault
    // and does not stop that thread, nor the notices after it.
    for (auto& call : whenDone) {
      RunGuarded("Command outcome notice", call);
      call = nullptr;
    }
  }
  // iCall once every command was handled: at once when that is so already.
  void WhenDone(std::function<void()> iCall) {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      if (fOpen > 0) {
        fWhenDone.push_back(std::move(iCall));
        return;
      }
    }
    iCall();
  }
  // iPlace: the command's place in its text; the failures are told in that order.
  void Fail(size_t iPlace, std::string iFailure) {
    std::lock_guard<std::mutex> guard(fMutex);
    fFailures.emplace_back(iPlace, std::move(iFailure));
  }
  // True when done; false after the time, or once the waits were released.
  bool Wait(int64_t iTimeoutMs) {
    fDone.WaitFor(iTimeoutMs);
    std::lock_guard<std::mutex> guard(fMutex);
    return fOpen == 0;
  }
  void Release() { fDone.SetEvent(); }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> guard(fMutex);
    std::stable_sort(fFailures.begin(), fFailures.end(),
                     [](const auto& iA, const auto& iB) { return iA.first < iB.first; });
    std::vector<std::string> result;
    for (const auto& failure : fFailures) result.push_back(failure.second);
    return result;
  }

private:
  std::mutex fMutex;
  int fOpen = 1;
  std::vector<std::pair<size_t, std::string>> fFailures;
  std::vector<std::function<void()>> fWhenDone;
  TEvent fDone{true};
};

void ReleaseCommandWaits(TCommandOutcome& iOutcome) { iOutcome.Release(); }

bool TCommandResult::WaitHandled(int64_t iTimeoutMs) {
  if (!Outcome) return true;
  const bool done = Outcome->Wait(iTimeoutMs);
  // The outcome's failures in the order of their commands: an earlier call's
  // share is replaced, since a later failure may belong before it.
  Failures.resize(Failures.size() - OutcomeFailures);
  std::vector<std::string> failures = Outcome->Failures();
  OutcomeFailures = failures.size();
  for (std::string& failure : failures) Failures.push_back(std::move(failure));
  if (done) Outcome.reset();
  return done;
}

void WhenCommandsHandled(const TCommandResult& iResult,
                         std::function<void(const std::vector<std::string>& iFailures)> iCall) {
  if (!iResult.Outcome) {
    iCall(iResult.Failures);
    return;
  }
  // The failures of the commands not handed out, then those of the handlers, as WaitHandled gives them.
  std::vector<std::string> before(iResult.Failures.begin(),
                                  iResult.Failures.end() - static_cast<std::ptrdiff_t>(iResult.OutcomeFailures));
  TCommandOutcome* outcome = iResult.Outcome.get();
  outcome->WhenDone([outcome, before = std::move(before), call = std::move(iCall)]() {
    std::vector<std::string> failures = before;
    for (std::string& failure : outcome->Failures()) failures.push_back(std::move(failure));
    call(failures);
  });
}

// One command's share of its text's outcome; the handler's TCommandCall::Outcome.
class TCommandRouter::TTicket final : public TCommandHold {
public:
  TTicket(std::shared_ptr<TCommandOutcome> iOutcome, size_t iPlace, std::string iCommand)
      : fOutcome(std::move(iOutcome)), fPlace(iPlace), fCommand(std::move(iCommand)) {
    fOutcome->Open();
  }
  ~TTicket() override {
    if (!fHandedOut) Fail("it was not run: the commands stopped");
    fOutcome->Close();
  }
  void Fail(const std::string& iReason) override {
    fOutcome->Fail(fPlace, "Command \"" + fCommand + "\" failed: " + iReason);
  }
  void HandedOut() { fHandedOut = true; }

private:
  std::shared_ptr<TCommandOutcome> fOutcome;
  size_t fPlace;
  std::string fCommand;
  std::atomic<bool> fHandedOut{false};
};

// ---------------------------------------------------------------- the index

// Named, not anonymous: the router's own structures hold these.
namespace command_routing {

struct TCommandOwnerRef {
  uint64_t ID = 0;
  void* Object = nullptr;
  TMessageHandle Queue = 0;
};

struct TDeclaredSet {
  TCommandSet Set;
  std::vector<TCommandOwnerRef> Owners;  // under the index's lock
};
using TDeclaredSetPtr = std::shared_ptr<TDeclaredSet>;

struct TVerbEntry {
  TDeclaredSetPtr Set;
  size_t Verb = 0;
};

// The call that travels to the owner's queue. The set keeps the handler.
class TRoutedCall final : public IRoutedCommand {
public:
  TRoutedCall(TDeclaredSetPtr iSet, size_t iVerb, void* iOwner, const TCommandCall& iCall,
              std::shared_ptr<const TCommandRouter::TTrace> iTrace)
      : fSet(std::move(iSet)), fVerb(iVerb), fOwner(iOwner), fCall(iCall), fTrace(std::move(iTrace)) {}
  ~TRoutedCall() override {
    // Dropped unrun: its owner's queue went away meanwhile.
    if (!fRan && fCall.Outcome) fCall.Outcome->Fail("its server went away");
  }
  void Run() override {
    fRan = true;
    const TCommandHandler& handler =
        fVerb < fSet->Set.Verbs.size() ? fSet->Set.Verbs[fVerb].Handler : fSet->Set.KnownHandler;
    // The trace sees the handler reached also when it fails; the failure
    // reaches whoever waits for the outcome and goes on to the queue, which logs it.
    struct TTraced {
      TRoutedCall& Call;
      ~TTraced() {
        if (Call.fTrace && *Call.fTrace) (*Call.fTrace)(Call.fSet->Set.Name, Call.fCall);
      }
    } traced{*this};
    try {
      if (handler) handler(fOwner, fCall);
    } catch (const std::exception& e) {
      if (fCall.Outcome) fCall.Outcome->Fail(e.what());
      throw;
    } catch (...) {
      if (fCall.Outcome) fCall.Outcome->Fail("unknown exception");
      throw;
    }
  }

private:
  TDeclaredSetPtr fSet;
  size_t fVerb;  // beyond the verbs: the set's handler of known commands
  void* fOwner;
  TCommandCall fCall;
  std::shared_ptr<const TCommandRouter::TTrace> fTrace;
  bool fRan = false;
};

}  // namespace command_routing

using namespace command_routing;

// What one command reaches: a verb with its call, sets that know it besides,
// or why nothing does.
struct TCommandRouter::TResolved {
  std::string Command;
  TDeclaredSetPtr Set;  // the verb's set; nullptr when no verb matches
  size_t Verb = 0;
  TDeclaredSetPtr Near;  // without a match: the verb whose words it has, when there is one
  size_t NearVerb = 0;
  TCommandCall Call;
  std::vector<TDeclaredSetPtr> Knowing;
  std::string Failure;
};

struct TCommandRouter::TIndex : std::enable_shared_from_this<TIndex> {
  explicit TIndex(IInstanceData& iInstance) : Instance(iInstance) {}

  IInstanceData& Instance;
  std::shared_mutex Mutex;
  std::vector<TDeclaredSetPtr> Sets;  // in order of declaration
  std::map<std::string, std::weak_ptr<ICommandSetRegistration>> ByName;
  std::unordered_map<std::string, TVerbEntry> Exact;          // verbs without arguments
  std::unordered_map<std::string, TVerbEntry> Arguments;      // verbs with arguments, by their words
  std::unordered_map<std::string, TVerbEntry> ArgumentsAnyCase;  // the same by upper-case words
  std::vector<TDeclaredSetPtr> Knowers;                       // sets with changing commands
  uint64_t NextOwner = 1;
  std::shared_ptr<const TTrace> Trace;

  void LogError(const std::string& iText) {
    if (ISystemLogPtr log = Instance.GetSystemLog()) log->Log(lcError, iText);
  }

  // Under the lock.
  void Enter(const TDeclaredSetPtr& iSet) {
    Sets.push_back(iSet);
    if (iSet->Set.Knows) Knowers.push_back(iSet);
    std::vector<TCommandVerb>& verbs = iSet->Set.Verbs;
    for (size_t i = 0; i < verbs.size(); ++i) {
      TCommandVerb& verb = verbs[i];
      auto& map = !verb.Shape.TakesArguments() ? Exact : verb.IgnoreCase ? ArgumentsAnyCase : Arguments;
      const std::string key = verb.IgnoreCase ? UpperCaseASCII(verb.Words) : verb.Words;
      auto [at, entered] = map.try_emplace(key, TVerbEntry{iSet, i});
      if (entered) continue;
      LogError("The command " + InQuotes(verb.Words) + " of " + iSet->Set.Name + " is served by " +
               at->second.Set->Set.Name + " already");
      verb.Handler = nullptr;
      verb.Listed = false;
      verb.Forms.clear();
    }
  }

  void Remove(const TDeclaredSetPtr& iSet) {
    std::unique_lock lock(Mutex);
    for (auto* map : {&Exact, &Arguments, &ArgumentsAnyCase})
      std::erase_if(*map, [&](const auto& iEntry) { return iEntry.second.Set == iSet; });
    std::erase(Sets, iSet);
    std::erase(Knowers, iSet);
    auto named = ByName.find(iSet->Set.Name);
    if (named != ByName.end() && named->second.expired()) ByName.erase(named);
  }

  TCommandToken Attach(const TDeclaredSetPtr& iSet, void* iOwner, std::type_index iType, TMessageHandle iQueue) {
    uint64_t id = 0;
    {
      std::unique_lock lock(Mutex);
      if (iType != iSet->Set.OwnerType) {
        lock.unlock();
        LogError("An object of the wrong kind cannot serve " + iSet->Set.Name);
        return nullptr;
      }
      if (!iSet->Set.EveryOwner && !iSet->Owners.empty()) {
        lock.unlock();
        LogError(iSet->Set.Name + " is served by another object already");
        return nullptr;
      }
      id = NextOwner++;
      iSet->Owners.push_back({id, iOwner, iQueue});
    }
    std::weak_ptr<TIndex> weak = shared_from_this();
    return std::shared_ptr<void>(nullptr, [weak, set = iSet, id](void*) {
      if (auto index = weak.lock()) {
        std::unique_lock lock(index->Mutex);
        std::erase_if(set->Owners, [id](const TCommandOwnerRef& iOwner) { return iOwner.ID == id; });
      }
    });
  }

  // Under the shared lock: the verb a command reaches, or why none.
  void FindVerb(TResolved& ioResolved) {
    const std::string& command = ioResolved.Command;
    if (auto exact = Exact.find(command); exact != Exact.end()) {
      ioResolved.Set = exact->second.Set;
      ioResolved.Verb = exact->second.Verb;
      return;
    }
    auto findArguments = [&](const std::string& iWords) -> const TVerbEntry* {
      if (auto found = Arguments.find(iWords); found != Arguments.end()) return &found->second;
      if (ArgumentsAnyCase.empty()) return nullptr;
      auto found = ArgumentsAnyCase.find(UpperCaseASCII(iWords));
      return found != ArgumentsAnyCase.end() ? &found->second : nullptr;
    };
    if (const TVerbEntry* bare = findArguments(command)) {
      const TCommandVerb& verb = bare->Set->Set.Verbs[bare->Verb];
      ioResolved.Failure = "Command " + InQuotes(command) + " needs arguments: " + SyntaxOf(verb);
      ioResolved.Near = bare->Set;
      ioResolved.NearVerb = bare->Verb;
      return;
    }
    // The longest words first: the verb that names most of the command.
    std::string misfit;
    const TCommandVerb* missed = nullptr;
    for (size_t end = command.size(); end-- > 1;) {
      if (!IsWhiteSpaceASCII(command[end]) || IsWhiteSpaceASCII(command[end - 1])) continue;
      const TVerbEntry* entry = findArguments(command.substr(0, end));
      if (!entry) continue;
      size_t start = end;
      while (start < command.size() && IsWhiteSpaceASCII(command[start])) ++start;
      const TCommandVerb& verb = entry->Set->Set.Verbs[entry->Verb];
      TCommandCall call;
      call.Arguments = command.substr(start);
      if (verb.Shape.Parse(call.Arguments, call.Groups)) {
        ioResolved.Set = entry->Set;
        ioResolved.Verb = entry->Verb;
        ioResolved.Call = std::move(call);
        return;
      }
      if (misfit.empty()) {
        misfit = "Command " + InQuotes(command) + " does not fit " + SyntaxOf(verb);
        missed = &verb;
        ioResolved.Near = entry->Set;
        ioResolved.NearVerb = entry->Verb;
      }
    }
    // A typing error in the words after a verb's ("FADER UPP" for "FADER UP")
    // misses that verb's arguments: the answer names the command meant too.
    if (missed)
      if (const std::string nearest = Nearest(command, missed); !nearest.empty())
        misfit += " (did you mean " + nearest + "?)";
    ioResolved.Failure = misfit;
  }

  // Under the shared lock: the command served now nearest to one no verb takes,
  // or empty when none is close: a verb's words with the command's arguments
  // after them, when they fit. Letter case does not count towards the
  // distance; of two as near, the one of more words. iExcept: the verb whose
  // arguments the command misses, which is no other command.
  std::string Nearest(const std::string& iCommand, const TCommandVerb* iExcept = nullptr) {
    std::vector<std::string> words;  // the command's, upper case
    std::vector<size_t> ends;        // where each ends in the command
    for (size_t at = 0; at < iCommand.size();) {
      size_t end = at;
      while (end < iCommand.size() && !IsWhiteSpaceASCII(iCommand[end])) ++end;
      words.push_back(UpperCaseASCII(iCommand.substr(at, end - at)));
      ends.push_back(end);
      at = end;
      while (at < iCommand.size() && IsWhiteSpaceASCII(iCommand[at])) ++at;
    }
    std::string best;
    size_t bestDistance = SIZE_MAX, bestCount = 0;
    for (const TDeclaredSetPtr& set : Sets) {
      if (set->Owners.empty()) continue;  // served now only
      for (const TCommandVerb& verb : set->Set.Verbs) {
        if (!verb.Handler || &verb == iExcept) continue;  // left out for another set's verb, or the one missed
        const std::string candidate = UpperCaseASCII(verb.Words);
        const size_t count = static_cast<size_t>(std::count(candidate.begin(), candidate.end(), ' ')) + 1;
        // A verb without arguments is compared with the whole command, one
        // with arguments with as many words of it as it has.
        if (verb.Shape.TakesArguments() ? words.size() <= count : words.size() != count) continue;
        std::string compared;
        for (size_t i = 0; i < count; ++i) compared += (i ? " " : "") + words[i];
        const size_t limit = std::clamp<size_t>(candidate.size() / 5, 1, 3);
        const size_t distance = CommandEditDistance(compared, candidate, limit);
        if (distance > limit || distance > bestDistance || (distance == bestDistance && count <= bestCount)) continue;
        std::string nearest = verb.Words;
        if (count < words.size()) {
          size_t rest = ends[count - 1];
          while (rest < iCommand.size() && IsWhiteSpaceASCII(iCommand[rest])) ++rest;
          std::vector<std::string> groups;
          if (!verb.Shape.Parse(iCommand.substr(rest), groups)) continue;
          nearest += " " + iCommand.substr(rest);
        }
        best = std::move(nearest);
        bestDistance = distance;
        bestCount = count;
      }
    }
    return best;
  }
};

// ---------------------------------------------------------------- registrations

namespace {

class TCommandRegistration final : public ICommandSetRegistration {
public:
  TCommandRegistration(std::weak_ptr<TCommandRouter::TIndex> iIndex, TDeclaredSetPtr iSet)
      : fIndex(std::move(iIndex)), fSet(std::move(iSet)) {}
  ~TCommandRegistration() override {
    if (auto index = fIndex.lock()) index->Remove(fSet);
  }
  std::string GetName() override { return fSet->Set.Name; }
  std::vector<std::string> GetTemplates() override {
    std::vector<std::string> result;
    for (const TCommandVerb& verb : fSet->Set.Verbs) {
      if (verb.Listed) result.push_back(verb.Words);
      result.insert(result.end(), verb.Forms.begin(), verb.Forms.end());
    }
    if (fSet->Set.KnownCommands) {
      std::vector<std::string> known = fSet->Set.KnownCommands();
      result.insert(result.end(), known.begin(), known.end());
    }
    return result;
  }
  TCommandToken Attach(void* iOwner, std::type_index iType, TMessageHandle iQueue) override {
    auto index = fIndex.lock();
    return index ? index->Attach(fSet, iOwner, iType, iQueue) : nullptr;
  }

private:
  std::weak_ptr<TCommandRouter::TIndex> fIndex;
  TDeclaredSetPtr fSet;
};

}  // namespace

// ---------------------------------------------------------------- the router

TCommandRouter::TCommandRouter(IInstanceData& iInstance, TObjectID iSender, TMirror iMirror)
    : fInstance(iInstance),
      fSender(iSender),
      fMirror(std::move(iMirror)),
      fIndex(std::make_shared<TIndex>(iInstance)),
      fPrepareThread(std::make_unique<TSimpleThread>(true, [this] { RunPreparations(); }, "Command preparation")),
      fCommandThread(std::make_unique<TSimpleThread>(true, [this] { RunCommands(); }, CommandThreadName)) {
  fPrepareThread->Start();
  fCommandThread->Start();
}

TCommandRouter::~TCommandRouter() { Stop(); }

void TCommandRouter::Stop() {
  // The preparation thread goes first, while the command thread it wakes is
  // still there; the command thread sees it gone under the lanes' lock. A
  // preparation under way sees its thread told to end (TSimpleThread::Current()->Terminated()).
  // Both leave under the lanes' lock, so that a command added meanwhile
  // from another thread never signals a thread that is going.
  std::unique_ptr<TSimpleThread> prepare, command;
  {
    std::lock_guard<std::mutex> guard(fLanesMutex);
    prepare = std::move(fPrepareThread);
  }
  prepare.reset();
  {
    std::lock_guard<std::mutex> guard(fLanesMutex);
    command = std::move(fCommandThread);
  }
  command.reset();
  // What was still queued goes, and with it its share of its text's
  // outcome: a caller that waits learns it will not run.
  std::list<TLane> lanes;
  std::deque<TPreparation> preparations;
  {
    std::lock_guard<std::mutex> guard(fLanesMutex);
    lanes.swap(fLanes);
    preparations.swap(fPreparations);
  }
}

void TCommandRouter::Log(int iCategory, const std::string& iText) {
  if (ISystemLogPtr log = fInstance.GetSystemLog()) log->Log(static_cast<TLogCategory>(iCategory), iText);
}

ICommandSetRegistrationPtr TCommandRouter::Register(TCommandSet iSet) {
  std::unique_lock lock(fIndex->Mutex);
  if (auto existing = fIndex->ByName[iSet.Name].lock()) return existing;
  auto set = std::make_shared<TDeclaredSet>();
  set->Set = std::move(iSet);
  auto registration = std::make_shared<TCommandRegistration>(fIndex, set);
  fIndex->ByName[set->Set.Name] = registration;
  fIndex->Enter(set);
  return registration;
}

std::vector<std::string> TCommandRouter::GetTemplates() {
  std::vector<std::shared_ptr<ICommandSetRegistration>> sets;
  {
    std::shared_lock lock(fIndex->Mutex);
    for (const TDeclaredSetPtr& set : fIndex->Sets)
      if (auto named = fIndex->ByName.find(set->Set.Name); named != fIndex->ByName.end())
        if (auto registration = named->second.lock()) sets.push_back(registration);
  }
  // Outside the lock: changing commands are read under their own.
  std::vector<std::string> result;
  for (const auto& set : sets) {
    std::vector<std::string> templates = set->GetTemplates();
    result.insert(result.end(), templates.begin(), templates.end());
  }
  return result;
}

std::vector<TCommandHelp> TCommandRouter::GetHelp() {
  std::vector<TCommandHelp> result;
  std::shared_lock lock(fIndex->Mutex);
  for (const TDeclaredSetPtr& set : fIndex->Sets)
    for (const TCommandVerb& verb : set->Set.Verbs)
      if (verb.Handler)
        result.push_back(
            {set->Set.Name, verb.Words, SyntaxOf(verb), verb.Help, verb.Shape.TakesArguments(), verb.Example});
  return result;
}

void TCommandRouter::SetTrace(TTrace iTrace) {
  auto trace = iTrace ? std::make_shared<const TTrace>(std::move(iTrace)) : nullptr;
  std::unique_lock lock(fIndex->Mutex);
  fIndex->Trace = std::move(trace);
}

namespace {

// Under the index's lock: whether a set has an owner to serve it now.
bool HasOwner(const TDeclaredSetPtr& iSet) { return iSet && !iSet->Owners.empty(); }

std::shared_ptr<TCommandRouter::TResolved> ResolveCommand(TCommandRouter::TIndex& iIndex, const std::string& iCommand) {
  auto resolved = std::make_shared<TCommandRouter::TResolved>();
  resolved->Command = iCommand;
  std::vector<TDeclaredSetPtr> knowers;
  {
    std::shared_lock lock(iIndex.Mutex);
    iIndex.FindVerb(*resolved);
    knowers = iIndex.Knowers;
  }
  // Changing commands are read under their own locks, not under the index's.
  for (const TDeclaredSetPtr& set : knowers)
    if (set->Set.Knows(iCommand)) resolved->Knowing.push_back(set);
  if (!resolved->Set && resolved->Knowing.empty()) {
    if (resolved->Failure.empty()) {
      resolved->Failure = "Unknown command " + InQuotes(iCommand);
      std::shared_lock lock(iIndex.Mutex);
      if (const std::string nearest = iIndex.Nearest(iCommand); !nearest.empty())
        resolved->Failure += " (did you mean " + nearest + "?)";
    }
    return resolved;
  }
  resolved->Failure.clear();
  resolved->Call.Command = iCommand;
  std::shared_lock lock(iIndex.Mutex);
  bool served = HasOwner(resolved->Set);
  for (const TDeclaredSetPtr& set : resolved->Knowing) served = served || HasOwner(set);
  if (!served) resolved->Failure = "Nothing serves " + InQuotes(iCommand) + " now";
  return resolved;
}

}  // namespace

namespace {

TCommandMatch MatchOf(const TCommandRouter::TResolved& iResolved) {
  TCommandMatch match;
  if (iResolved.Set) {
    match.Set = iResolved.Set->Set.Name;
    match.Words = iResolved.Set->Set.Verbs[iResolved.Verb].Words;
  } else if (iResolved.Near) {
    match.Set = iResolved.Near->Set.Name;
    match.Words = iResolved.Near->Set.Verbs[iResolved.NearVerb].Words;
  } else if (!iResolved.Knowing.empty()) {
    match.Set = iResolved.Knowing.front()->Set.Name;
    match.Words = iResolved.Command;
  }
  match.Failure = iResolved.Failure;
  match.Served = match.Failure.empty();
  return match;
}

}  // namespace

TCommandMatch TCommandRouter::Resolve(const std::string& iCommand) {
  return MatchOf(*ResolveCommand(*fIndex, Trim(iCommand)));
}

std::exception_ptr TCommandRouter::Read(const std::string& iText, std::vector<TStep>& oSteps,
                                        std::vector<TCommandPart>& oParts) {
  for (std::string& text : SplitCommandText(iText)) {
    TCommandPart part;
    part.Word = CommandWordOf(text);
    TStep step;
    try {
      step.Pause = PauseOf(text);
    } catch (const std::exception& e) {
      // The parts after it are not read: they would not run.
      part.Text = std::move(text);
      part.Pause = true;
      part.Match.Failure = e.what();
      oParts.push_back(std::move(part));
      return std::current_exception();
    }
    if (step.Pause >= 0) {
      part.Pause = true;
      part.Match.Served = true;
    } else if (text == "BUGREPORT") {
      step.BugReport = true;
      part.BugReport = true;
      part.Match.Served = true;
    } else {
      step.Command = ResolveCommand(*fIndex, text);
      part.Match = MatchOf(*step.Command);
    }
    part.Text = std::move(text);
    oSteps.push_back(std::move(step));
    oParts.push_back(std::move(part));
  }
  return nullptr;
}

std::vector<TCommandPart> TCommandRouter::ReadText(const std::string& iText) {
  std::vector<TStep> steps;
  std::vector<TCommandPart> parts;
  Read(iText, steps, parts);
  return parts;
}

TCommandResult TCommandRouter::Execute(const std::string& iText, bool iRemote, const TCommandGate* iGate) {
  TCommandResult result;
  std::vector<TStep> steps;
  std::vector<TCommandPart> parts;
  const std::exception_ptr pauseFailure = Read(iText, steps, parts);
  if (iGate)
    for (const TCommandPart& part : parts)
      if (std::string refusal = (*iGate)(part); !refusal.empty()) {
        result.Refused = true;
        result.Failures = {std::move(refusal)};
        return result;
      }
  auto outcome = std::make_shared<TCommandOutcome>();
  for (size_t place = 0; place < steps.size(); ++place) {
    TStep& step = steps[place];
    if (step.Command && !step.Command->Failure.empty()) {
      Log(lcWarning, step.Command->Failure);
      result.Failures.push_back(step.Command->Failure);
    } else if (step.Pause < 0) {
      step.Ticket = std::make_shared<TTicket>(outcome, place, step.Command ? step.Command->Command : "BUGREPORT");
    }
  }
  AddSteps(std::move(steps), iRemote);
  outcome->Close();  // the reading's share
  result.Outcome = std::move(outcome);
  // A pause beyond the integer range: the commands before it still go.
  if (pauseFailure) std::rethrow_exception(pauseFailure);
  return result;
}

void TCommandRouter::AddSteps(std::vector<TStep> iSteps, bool iRemote) {
  if (iSteps.empty()) return;
  {
    std::lock_guard<std::mutex> guard(fLanesMutex);
    if (!fCommandThread) return;  // stopped: the steps go unrun
    auto lane = iRemote ? std::find_if(fLanes.begin(), fLanes.end(), [](const TLane& l) { return l.Remote; })
                        : fLanes.end();
    if (lane == fLanes.end()) lane = fLanes.insert(fLanes.end(), TLane{iRemote, 0, {}});
    for (TStep& step : iSteps) lane->Steps.push_back(std::move(step));
    if (fCommandThread) fCommandThread->SignalEvent();
  }
}

void TCommandRouter::RunCommands() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    TStep step;
    bool found = false;
    int64_t wait = INFINITE_WAIT;
    {
      std::lock_guard<std::mutex> guard(fLanesMutex);
      const int64_t now = TickCount64();
      for (auto lane = fLanes.begin(); lane != fLanes.end() && !found;) {
        if (lane->Preparing) {
          ++lane;
          continue;
        }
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
          step = std::move(lane->Steps.front());
          lane->Steps.pop_front();
          found = !QueuePreparation(step, lane);
          ++lane;
        }
      }
    }
    if (found)
      HandOut(step);
    else
      self->WaitForEvent(wait);
  }
}

bool TCommandRouter::QueuePreparation(TStep& ioStep, std::list<TLane>::iterator iLane) {
  if (!ioStep.Command || !ioStep.Command->Failure.empty() || !ioStep.Command->Set) return false;
  {
    std::shared_lock lock(fIndex->Mutex);
    const auto& verbs = ioStep.Command->Set->Set.Verbs;
    if (ioStep.Command->Verb >= verbs.size() || !verbs[ioStep.Command->Verb].Preparation) return false;
  }
  iLane->Preparing = true;
  fPreparations.push_back({std::move(ioStep), iLane});
  if (fPrepareThread) fPrepareThread->SignalEvent();
  return true;
}

void TCommandRouter::RunPreparations() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    std::optional<TPreparation> job;
    {
      std::lock_guard<std::mutex> guard(fLanesMutex);
      if (!fPreparations.empty()) {
        job = std::move(fPreparations.front());
        fPreparations.pop_front();
      }
    }
    if (!job) {
      self->WaitForEvent(INFINITE_WAIT);
      continue;
    }
    // The verb's own copy of the call: the steps of a repeated text share nothing.
    auto prepared = std::make_shared<TResolved>(*job->Step.Command);
    bool ready = false;
    try {
      TCommandPreparation preparation;
      {
        std::shared_lock lock(fIndex->Mutex);
        preparation = prepared->Set->Set.Verbs[prepared->Verb].Preparation;
      }
      prepared->Call.Prepared = preparation(fInstance, prepared->Call);
      ready = true;
    } catch (const std::exception& e) {
      Log(lcError, "Command " + InQuotes(prepared->Command) + " failed: " + e.what());
      if (job->Step.Ticket) {
        job->Step.Ticket->HandedOut();
        job->Step.Ticket->Fail(e.what());
      }
    } catch (...) {
      Log(lcError, "Command " + InQuotes(prepared->Command) + " failed");
      if (job->Step.Ticket) {
        job->Step.Ticket->HandedOut();
        job->Step.Ticket->Fail("unknown exception");
      }
    }
    // Handed out unless the router is ending: what it prepared may be cut short.
    if (ready && !self->Terminated()) {
      job->Step.Command = std::move(prepared);
      HandOut(job->Step);
    }
    {
      std::lock_guard<std::mutex> guard(fLanesMutex);
      job->Lane->Preparing = false;
      if (fCommandThread) fCommandThread->SignalEvent();
    }
  }
}

void TCommandRouter::HandOut(const TStep& iStep) {
  const std::string command = iStep.Command ? iStep.Command->Command : std::string("BUGREPORT");
  if (iStep.Ticket) iStep.Ticket->HandedOut();
  try {
    if (iStep.BugReport) {
      SaveDebugBugReport(fInstance, true);
      return;
    }
    const TResolved& resolved = *iStep.Command;
    if (resolved.Failure.empty()) {
      struct TPost {
        TDeclaredSetPtr Set;
        size_t Verb;
        TCommandOwnerRef Owner;
      };
      std::vector<TPost> posts;
      std::shared_ptr<const TTrace> trace;
      {
        std::shared_lock lock(fIndex->Mutex);
        trace = fIndex->Trace;
        if (resolved.Set) {
          const auto& owners = resolved.Set->Owners;
          const size_t count = resolved.Set->Set.EveryOwner ? owners.size() : std::min<size_t>(owners.size(), 1);
          for (size_t i = 0; i < count; ++i) posts.push_back({resolved.Set, resolved.Verb, owners[i]});
        }
        for (const TDeclaredSetPtr& set : resolved.Knowing)
          for (const TCommandOwnerRef& owner : set->Owners) posts.push_back({set, set->Set.Verbs.size(), owner});
      }
      TCommandCall handed = resolved.Call;
      handed.Outcome = iStep.Ticket;
      bool delivered = false;
      for (const TPost& post : posts) {
        auto call = std::make_shared<TRoutedCall>(post.Set, post.Verb, post.Owner.Object, handed, trace);
        delivered |= fInstance.GetMessageDispatcher().PostMessage(
            post.Owner.Queue, TMessageRec::Create(fSender, MSG_COMMAND, MakeVariantArray({command}), call));
      }
      if (!delivered) {
        Log(lcWarning, "Nothing served " + InQuotes(command) + ": its server went away");
        // A call that was posted in vain says so as it goes.
        if (iStep.Ticket && posts.empty()) iStep.Ticket->Fail("its server went away");
      }
    }
    if (fMirror) fMirror(command);
  } catch (const std::exception& e) {
    // The text goes on: its other commands do not depend on this one having worked.
    Log(lcError, "Command " + InQuotes(command) + " failed: " + e.what());
    if (iStep.Ticket) iStep.Ticket->Fail(e.what());
  } catch (...) {
    Log(lcError, "Command " + InQuotes(command) + " failed");
    if (iStep.Ticket) iStep.Ticket->Fail("unknown exception");
  }
}

}  // namespace skarvel
