#pragma once
// Tools that build on the object model and the instance.
#include <string>
#include <vector>

#include "Classes/interfaces/AttributeKind.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

class IInstanceData;

class ISXMLNode;
class IStrings;

// --- Objects, classes and modules -------------------------------------------

// CreateInstance of the first class that accepts the class ID; raises
// "Unknown class: %s" when none does.
IInterfacePtr CreateObjectFromClassList(IInstanceData& iInstance, const std::vector<IFactoryClassPtr>& iClasses,
                                        const std::string& iClassID);
// The registered class of the interface with the highest priority (the first
// of equal ones), or nullptr.
IFactoryClassPtr FindHighestPriorityClass(IInstanceData& iInstance, const TGUID& iGUID);

// Runs the script file through the scripting module, without a current
// playlist; "Module not found" when the module is not loaded.
void RunScriptFile(IInstanceData& iInstance, const std::string& iFilename, const std::string& iParameters);
// The playout module's engine. False when there is no playout module or its
// engine is not running (oEngine is then nullptr).
bool TryGetPlayoutEngine(IInstanceData& iInstance, IPlayoutEnginePtr& oEngine);
// As TryGetPlayoutEngine; raises "Engine not found" instead of answering false.
IPlayoutEnginePtr GetPlayoutEngine(IInstanceData& iInstance);

// --- Persistent values and logs ---------------------------------------------

// "date time<TAB>category caption<TAB>message[<TAB>data as compact JSON]".
// The date and time use the fixed forms "yyyy-mm-dd" and "hh:nn:ss": Linux
// has no per-process short date and long time formats to follow.
std::string FormatSystemLogEntry(const TSystemLogEntry& iEntry);
// Members "Timestamp" (ISO 8601 with milliseconds), "Level" (category key),
// "Message" and, only with data, "Data" (a copy).
IPersistentObjectPtr SaveSystemLogEntry(const TSystemLogEntry& iEntry);
// Reads what SaveSystemLogEntry writes; a missing or unknown level gives
// lcUnknown; "Data" is taken (as a copy) only when it is an object. SeqNo is not stored: 0.
TSystemLogEntry LoadSystemLogEntry(const IPersistentObjectPtr& iObject);

// An empty text gives a new empty array; JSON that is no array raises EIntfCastError.
IPersistentArrayPtr JSONToPersistentArray(const std::string& iJSON);
// A property-list element as value: "string", "date", "data" as strings;
// "integer", "real" as numbers; "true", "false"; "array"; "dict" of
// "key"/value pairs. Raises "Invalid node name: %s" and "Invalid node name in
// dict: %s". Comments and other non-element children are skipped.
IPersistentStoragePtr PListNodeToPersistentStorage(const std::shared_ptr<ISXMLNode>& iNode);
// The member names, in member order, as a new list.
std::shared_ptr<IStrings> GetPersistentObjectNames(const IPersistentObjectPtr& iObject);

// The display text of a user-attribute value: ISO 8601 dates of akDate as
// "yyyy-mm-dd", date-times of akDateTime as "yyyy-mm-dd hh:nn:ss"; other
// kinds and unparsable values unchanged.
std::string FormatAttributeValue(TAttributeKind iKind, const std::string& iValue);

// --- Progress -----------------------------------------------------------------

// A progress indicator that shows nothing, never asks and never aborts.
class TDummyProgressIndicator final : public IProgressIndicator,
                                      public IProgressIndicatorAccess,
                                      public ISimpleProgressIndicatorAccess,
                                      public IProgressIndicatorProvider,
                                      public std::enable_shared_from_this<TDummyProgressIndicator> {
public:
  static std::shared_ptr<TDummyProgressIndicator> Create();

  IProgressIndicatorAccessPtr StartProgress() override;
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode iRateMode) override;
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override;
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode iRateMode) override;
  IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                TAutoClose iAutoClose) override;
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override;
  void SetResult(const std::string& iValue) override;
  void SetError(const std::string& iValue) override;
  void SetCurrentItem(const std::string& iValue) override;
  void SetPosition(int64_t iValue) override;
  void StepIt() override;

private:
  TDummyProgressIndicator() = default;
};

// Puts a new dummy indicator into an empty reference, so that long
// operations can always report progress.
void EnsureProgressIndicator(IProgressIndicatorPtr& ioIndicator);

}  // namespace skarvel
