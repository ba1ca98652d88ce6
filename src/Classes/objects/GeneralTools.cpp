/*
 * Free functions over the instance, its factory and module list, and the persistent value trees,
 * plus a progress indicator that does nothing. Class and module lookups either raise an exception
 * or answer with null or false, and the raising engine getter is built on the one that answers
 * false. Log entries are turned into text or into an object tree and back, with their data copied
 * in depth both ways. Property-list nodes become value trees by recursion.
 */
#include "Classes/objects/GeneralTools.h"

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel {

namespace {

// In these format strings "mm" is the month, so the minutes of the time format must be written
// "nn".
constexpr const char* SHORT_DATE_FORMAT = "yyyy-mm-dd";
constexpr const char* LONG_TIME_FORMAT = "hh:nn:ss";

std::string ShortDateLongTime(TDateTime iValue) {
  return FormatDateTimeText(std::string(SHORT_DATE_FORMAT) + " " + LONG_TIME_FORMAT, iValue);
}

// Clone shares nested nodes; a log entry's data must not change when the
// logging code goes on to modify its own tree.
IPersistentStoragePtr DeepCopy(const IPersistentStoragePtr& iValue) {
  // Only arrays and objects can hold nested nodes, so they are rebuilt member by member; the other
  // kinds have nothing to share and a plain Clone is enough.
  switch (iValue->GetType()) {
    case ptArray: {
      auto result = CreatePersistentArray();
      for (const auto& item : *iValue->AsArray()) result->Add(DeepCopy(item));
      return result;
    }
    case ptObject: {
      auto source = iValue->AsObject();
      auto result = CreatePersistentObject();
      for (const auto& name : source->GetNamesArray()) result->SetValue(name, DeepCopy(source->GetValue(name)));
      return result;
    }
    default:
      return iValue->Clone();
  }
}

// The copy of an object node is again an object node, so AsObject fits the result.
IPersistentObjectPtr CopyOf(const IPersistentObjectPtr& iObject) { return DeepCopy(iObject)->AsObject(); }

// In the DOM, text and comment nodes carry names such as "#text" and "#comment". The line breaks
// and indentation between the tags of a property list arrive as such nodes and must not be taken
// for values.
bool IsElement(const ISXMLNodePtr& iNode) {
  const std::string name = iNode->GetNodeName();
  return !name.empty() && name[0] != '#';
}

}  // namespace

IInterfacePtr CreateObjectFromClassList(IInstanceData& iInstance, const std::vector<IFactoryClassPtr>& iClasses,
                                        const std::string& iClassID) {
  // The first match wins, so the order of the list decides. With a list from the factory's
  // GetClasses, which is sorted by descending priority, that is the supporting class of highest
  // priority.
  for (const auto& c : iClasses)
    if (c->SupportsClassID(iClassID)) return c->CreateInstance(iInstance);
  throw Exception("Unknown class: " + iClassID);
}

IFactoryClassPtr FindHighestPriorityClass(IInstanceData& iInstance, const TGUID& iGUID) {
  IFactoryClassPtr best;
  // The strict comparison keeps the earlier class on a tie: with priorities 3, 7, 7 the second
  // entry is returned.
  for (const auto& c : iInstance.GetFactory().GetClasses(iGUID))
    if (!best || c->GetClassPriority() > best->GetClassPriority()) best = c;
  return best;
}

// --- Modules ------------------------------------------------------------------

void RunScriptFile(IInstanceData& iInstance, const std::string& iFilename, const std::string& iParameters) {
  IModulePtr module;
  if (auto modules = iInstance.GetModules()) module = modules->Find(IScriptingModule::IID, true);
  // A list without modules, or one that answers with the wrong module, is no scripting module either.
  auto scripting = std::dynamic_pointer_cast<IScriptingModule>(module);
  // A dynamic cast of a null pointer gives null, so this one test covers a missing module list, a
  // missing module and a module of another type.
  if (!scripting) throw Exception("Module not found");
  scripting->RunScript(iFilename, iParameters, nullptr);
}

bool TryGetPlayoutEngine(IInstanceData& iInstance, IPlayoutEnginePtr& oEngine) {
  // Cleared before the early returns, so a caller's old engine does not survive a false answer.
  oEngine = nullptr;
  auto modules = iInstance.GetModules();
  if (!modules) return false;
  auto playout = std::dynamic_pointer_cast<IPlayoutModule>(modules->Find(IPlayoutModule::IID, false));
  if (!playout) return false;
  // Before the playout starts and after it stops the module has no engine;
  // answering true then would hand callers a null engine.
  oEngine = playout->GetEngine();
  return oEngine != nullptr;
}

IPlayoutEnginePtr GetPlayoutEngine(IInstanceData& iInstance) {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(iInstance, engine)) throw Exception("Engine not found");
  return engine;
}

// --- System-log entries -----------------------------------------------------------

std::string FormatSystemLogEntry(const TSystemLogEntry& iEntry) {
  std::string result = ShortDateLongTime(iEntry.Timestamp) + "\t" + TEnum<TLogCategory>::ToCaption(iEntry.LogLevel) +
                       "\t" + iEntry.LogMessage;
  // Without data the trailing tab is left out too, so a line has three fields or four.
  if (iEntry.Data) result += "\t" + iEntry.Data->AsJSon(false, true);
  return result;
}

IPersistentObjectPtr SaveSystemLogEntry(const TSystemLogEntry& iEntry) {
  auto result = CreatePersistentObject();
  result->SetString("Timestamp", DateTimeToISO8601(iEntry.Timestamp, false, true));
  result->SetString("Level", TEnum<TLogCategory>::ToKey(iEntry.LogLevel));
  result->SetString("Message", iEntry.LogMessage);
  // Copied so that the saved tree and the entry share no nodes and either can be changed
  // afterwards.
  if (iEntry.Data) result->SetObject("Data", CopyOf(iEntry.Data));
  return result;
}

TSystemLogEntry LoadSystemLogEntry(const IPersistentObjectPtr& iObject) {
  TSystemLogEntry result;
  result.Timestamp = ISO8601ToDateTime(iObject->FindString("Timestamp", ""), 0);
  result.LogLevel = TEnum<TLogCategory>::FromKey(iObject->FindString("Level", ""), lcUnknown);
  result.LogMessage = iObject->FindString("Message", "");
  IPersistentObjectPtr data;
  if (iObject->FindObject("Data", data)) result.Data = CopyOf(data);
  return result;
}

// --- Value trees -------------------------------------------------------------------

IPersistentArrayPtr JSONToPersistentArray(const std::string& iJSON) {
  // Empty text is not valid JSON, so it is answered here before the parser sees it.
  if (iJSON.empty()) return CreatePersistentArray();
  return JSONToPersistentStorage(iJSON)->AsArray();
}

IPersistentStoragePtr PListNodeToPersistentStorage(const ISXMLNodePtr& iNode) {
  const std::string name = iNode->GetNodeName();
  // Dates and Base64 data stay as their text; nothing is parsed or decoded here.
  if (name == "string" || name == "date" || name == "data") return CreatePersistentString(iNode->GetNodeText());
  if (name == "integer" || name == "real") return CreatePersistentNumber(StrToFloatDot(iNode->GetNodeText()));
  if (name == "true") return CreatePersistentBoolean(true);
  if (name == "false") return CreatePersistentBoolean(false);
  if (name == "array") {
    auto result = CreatePersistentArray();
    for (const auto& child : iNode->GetChildNodes())
      if (IsElement(child)) result->Add(PListNodeToPersistentStorage(child));
    return result;
  }
  if (name == "dict") {
    auto result = CreatePersistentObject();
    // Null while a "key" element is expected, otherwise the key waiting for its value. For key
    // "a", integer 1, key "b", true, it is set and cleared twice, giving members a and b.
    ISXMLNodePtr key;
    for (const auto& child : iNode->GetChildNodes()) {
      if (!IsElement(child)) continue;
      if (!key) {
        if (child->GetNodeName() != "key") throw Exception("Invalid node name in dict: " + child->GetNodeName());
        key = child;
      } else {
        result->SetValue(key->GetNodeText(), PListNodeToPersistentStorage(child));
        key = nullptr;
      }
    }
    return result;
  }
  // A "plist" root also ends here, as does a "key" outside a dict, so callers pass the value
  // element inside the root.
  throw Exception("Invalid node name: " + name);
}

IStringsPtr GetPersistentObjectNames(const IPersistentObjectPtr& iObject) {
  auto result = TStringsAdapter::Create();
  result->AddStringArray(iObject->GetNamesArray());
  return result;
}

// A failed parse leaves the switch and returns the input as it came. For akDateTime,
// "2024-03-05T14:07:09" becomes "2024-03-05 14:07:09".
std::string FormatAttributeValue(TAttributeKind iKind, const std::string& iValue) {
  TDateTime value = 0;
  switch (iKind) {
    case akDate:
      if (TryISO8601ToDate(iValue, value)) return FormatDateTimeText(SHORT_DATE_FORMAT, value);
      break;
    case akDateTime:
      if (TryISO8601ToDateTime(iValue, value)) return ShortDateLongTime(value);
      break;
    default:
      break;
  }
  return iValue;
}

// --- Progress ------------------------------------------------------------------------

std::shared_ptr<TDummyProgressIndicator> TDummyProgressIndicator::Create() {
  // The constructor is private, which std::make_shared cannot reach. The object must be owned by a
  // shared_ptr from the start, because the methods below call shared_from_this.
  return std::shared_ptr<TDummyProgressIndicator>(new TDummyProgressIndicator());
}

// Each start method hands back this same object under another interface. It has no state, so
// nested or repeated starts cannot disturb each other.
IProgressIndicatorAccessPtr TDummyProgressIndicator::StartProgress() { return shared_from_this(); }
IProgressIndicatorAccessPtr TDummyProgressIndicator::StartProgressWithCount(int64_t, TProgressRateMode) {
  return shared_from_this();
}
IProgressIndicatorAccessPtr TDummyProgressIndicator::StartProgressWithItems(const IStringsPtr&) {
  return shared_from_this();
}
ISimpleProgressIndicatorAccessPtr TDummyProgressIndicator::StartSimpleProgress(int64_t, TProgressRateMode) {
  return shared_from_this();
}
IProgressIndicatorPtr TDummyProgressIndicator::CreateProgressIndicator(const std::string&, bool, TAutoClose) {
  return shared_from_this();
}
// Ignore lets the calling operation carry on; a fixed answer of retry could repeat a lasting
// failure without end.
TAbortRetryIgnore TDummyProgressIndicator::QueryAbortRetryIgnore(const std::string&) { return ariIgnore; }
void TDummyProgressIndicator::SetResult(const std::string&) {}
void TDummyProgressIndicator::SetError(const std::string&) {}
void TDummyProgressIndicator::SetCurrentItem(const std::string&) {}
void TDummyProgressIndicator::SetPosition(int64_t) {}
void TDummyProgressIndicator::StepIt() {}

void EnsureProgressIndicator(IProgressIndicatorPtr& ioIndicator) {
  // An indicator the caller already supplied is kept.
  if (!ioIndicator) ioIndicator = TDummyProgressIndicator::Create();
}

}  // namespace skarvel
