/*
 * Supplies small concrete classes through which item behaviour can be driven and observed, and the
 * fixture that registers them. A test sets public fields such as Answer, Children or
 * ExpandChanges, calls the item through its normal interface, and reads back counters such as
 * Builds and Expansions. Change notifications take a second path: Watch hooks an object, the
 * handler appends to fChanges under fMutex, and TakeChanges empties that record. FullFileItem
 * supplies a richly filled item for tests that need many values at once.
 */
#pragma once
// Item test classes and a fixture: a small action list and action (the item
// holds its action lists through IActionList only), an audio source whose
// answers a test sets, a playable item, a file-like item and a container-like
// item that walks given children, and a list of items with item metadata.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "../Classes/TestInstance.h"
#include "Classes/lists/SerializableList.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistItemMetadata.h"

namespace skarvel::test {

// Title and Playlist are the two values that are kept and declared as fields. The setters for time
// offset and options drop their argument, and the getters answer 0 and an empty set, so a test
// cannot round-trip those through this class.
class TTestAction : public TSerializableObject, public virtual IAction {
  SKARVEL_CLASS(TTestAction, TSerializableObject)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestAction").XMLNodeName("Action");
    TFieldDeclarer<TTestAction> f(d);
    f.String("Title", &TTestAction::fTitle);
    f.Integer("Playlist", &TTestAction::fPlaylist);
  }
  using TSerializableObject::TSerializableObject;
  std::string GetCaption() override { return GetTitle(); }
  void Execute(int, int) override {}
  void ExecuteAsync(int, int) override {}
  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& v) override { WriteField(fTitle, v); }
  int GetTimeOffset() override { return 0; }
  void SetTimeOffset(int) override {}
  int GetPlaylist() override { return ReadField(fPlaylist); }
  void SetPlaylist(int v) override { WriteField(fPlaylist, v); }
  TActionOptions GetOptions() override { return {}; }
  void SetOptions(TActionOptions) override {}
  // Clone does not hand back an IAction, so the copy is cast across to that interface; the cast
  // gives null if the copy does not support it.
  IActionPtr CloneAsAction() override { return std::dynamic_pointer_cast<IAction>(Clone()); }

  std::string fTitle;
  int32_t fPlaylist = 0;
};

class TTestActionList : public TSerializableList, public virtual IActionList {
  SKARVEL_CLASS(TTestActionList, TSerializableList)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("ActionList").XMLNodeName("ActionList").ListGUIDs(IActionList::IID, IAction::IID);
  }
  explicit TTestActionList(IInstanceData& iInstance) : TSerializableList(iInstance, true) {}
  // An entry that is not an IAction comes back as null. GetCaptions uses the result unchecked, so
  // the list must hold actions.
  IActionPtr GetItem(int iIndex) override { return std::dynamic_pointer_cast<IAction>(GetListItem(iIndex)); }
  std::string GetCaptions() override {
    std::string result;
    // The line break goes before each caption but the first: captions A and B give "A\nB" with no
    // trailing break, and an empty list gives an empty string.
    for (int i = 0; i < GetCount(); ++i) result += (i ? "\n" : "") + GetItem(i)->GetCaption();
    return result;
  }
  void Execute(int, int) override {}
  void ExecuteAsync(int, int) override {}
};

// The getters read the public fields at each call, so a test that keeps the source can change its
// answers after it was built.
class TFakeAudioSource : public TBaseAudioSource {
  SKARVEL_CLASS(TFakeAudioSource, TBaseAudioSource)
 public:
  explicit TFakeAudioSource(IInstanceData& iInstance) : TBaseAudioSource(iInstance, nullptr) {}
  TTimeValue GetDuration() override { return Duration; }
  bool IsCueable() override { return Cueable; }
  TTimeValue Duration = 0;
  bool Cueable = true;
};

// What BuildSource of the test items answers.
struct TSourceAnswer {
  TTimeValue Duration = 0;
  bool Cueable = true;
  std::string Failure;  // raised when not empty
};

class TTestPlayableItem : public TPlayablePlaylistItem {
  SKARVEL_CLASS(TTestPlayableItem, TPlayablePlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestPlayable").Description("Playable"); }
  using TPlayablePlaylistItem::TPlayablePlaylistItem;
  // The call is counted and its purpose noted before a failure is raised, so failed attempts show
  // up in Builds too. Each successful call makes a new source with the values copied from Answer;
  // changing Answer later affects the next build and not sources already handed out.
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override {
    ++Builds;
    LastPurpose = iPurpose;
    if (!Answer.Failure.empty()) throw Exception(Answer.Failure);
    auto source = CreateInstanceObject<TFakeAudioSource>(Instance());
    source->Duration = Answer.Duration;
    source->Cueable = Answer.Cueable;
    return source;
  }
  TSourceAnswer Answer;
  // Atomic, so a test can poll it while another thread builds. Answer and LastPurpose are plain
  // members and must not be touched during such a build.
  std::atomic<int> Builds{0};
  TAudioPurpose LastPurpose = apOther;
};

// Enough of a file item for the item's own behaviour: file names that the
// sidecar filter leaves out, and IsFile.
class TTestFileItem : public TTestPlayableItem, public virtual IFilePlaylistItem {
  SKARVEL_CLASS(TTestFileItem, TTestPlayableItem)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestFile").Description("File");
    ItemCategoryAttribute(d, picFile);
    TFieldDeclarer<TTestFileItem> f(d);
    f.String("Filename", &TTestFileItem::fFilename).Filter(ITEMFILTER_FILENAMES);
    f.String("BackupFilename", &TTestFileItem::fBackupFilename).Filter(ITEMFILTER_FILENAMES);
  }
  using TTestPlayableItem::TTestPlayableItem;
  std::string GetFilename() override { return ReadField(fFilename); }
  // Passes ITEMCHANGE_GENERAL along with the write, where TTestAction uses the plain WriteField
  // without change bits.
  void SetFilename(const std::string& v) override { WriteFieldEx(fFilename, v, ITEMCHANGE_GENERAL); }
  std::string GetBackupFilename() override { return ReadField(fBackupFilename); }
  void SetBackupFilename(const std::string& v) override { WriteFieldEx(fBackupFilename, v, ITEMCHANGE_GENERAL); }
  std::string GetCacheFilename() override { return {}; }
  void SetCacheFilename(const std::string&) override {}
  int GetMaxAge() override { return 0; }
  void SetMaxAge(int) override {}
  std::string GetMaxAgeFilename() override { return {}; }
  void SetMaxAgeFilename(const std::string&) override {}
  IFileDataPtr GetRAMFileData() override { return nullptr; }
  void SetRAMFileData(const IFileDataPtr&) override {}
  double GetLevel(TLevelType) override { return 0; }
  void SetLevel(TLevelType, double) override {}
  std::string GetFileTagData(const std::string&) override { return {}; }
  bool LoadSMD() override { return false; }
  void SaveSMD() override {}
  IFileDataPtr CreateFileData(TAudioPurpose) override { return nullptr; }
  bool GetFileDate(TDateTime&) override { return false; }
  void Normalize(TNormalizationMethod, const IProgressIndicatorPtr&) override {}

  std::string fFilename, fBackupFilename;
};

// Walks the children it is given, as containers walk their content.
class TTestContainerItem : public TPlaylistItem {
  SKARVEL_CLASS(TTestContainerItem, TPlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestContainer").Description("Container");
    ItemCategoryAttribute(d, picContainer);
  }
  using TPlaylistItem::TPlaylistItem;
  // Not declared in DescribeClass, so the children are plain test data and not a described field
  // of the item. Entries must not be null, since DoTraverse calls each one directly.
  std::vector<IPlaylistItemPtr> Children;
  bool ExpandChanges = false;  // what DoExpandVariables reports
  int Expansions = 0;

 protected:
  void DoTraverse(const TItemCallback& iBefore, const TItemCallback& iAfter, const TSetOfByte& iRegions) override {
    // Children are visited in vector order. Both callbacks and the region set go down unchanged,
    // and neither callback is called here for the container itself.
    for (const auto& child : Children) child->TraverseEx(iBefore, iAfter, iRegions, true);
  }
  void DoExpandVariables(bool& oChanged, TDateTime) override {
    ++Expansions;
    // Sets the flag but never clears it, so a change the caller has already noted survives a call
    // that has nothing to report.
    if (ExpandChanges) oChanged = true;
  }
};

class IItemTestList : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{0C7D4E2A-55B1-4A8F-9D3E-6F2B1A7C9E41}"_guid;
};

class TTestItemList : public TSerializableList, public virtual IItemTestList {
  SKARVEL_CLASS(TTestItemList, TSerializableList)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestItemList").XMLNodeName("Items").ListGUIDs(IItemTestList::IID, IPlaylistItem::IID);
  }
  explicit TTestItemList(IInstanceData& iInstance) : TSerializableList(iInstance, true) {}
  IPlaylistItemPtr Item(int iIndex) { return std::dynamic_pointer_cast<IPlaylistItem>(GetListItem(iIndex)); }
  // The cast succeeds because CreateItemMetadata below makes objects of exactly this type for the
  // list.
  TPlaylistItemMetadataPtr Metadata(int iIndex) {
    return std::dynamic_pointer_cast<TPlaylistItemMetadata>(GetListItemMetadata(iIndex));
  }

 protected:
  // Ignores the item it is asked about and makes a new metadata object per call, tied to this list
  // by the second argument.
  IInterfacePtr CreateItemMetadata(const IInterfacePtr&) override {
    return CreateInstanceObject<TPlaylistItemMetadata>(Instance(), this);
  }
};

// One change notification as the synchronous change handler saw it.
struct TChange {
  TMessageType Type;
  uint32_t Bits;
};

class ItemTestBase : public ::testing::Test {
 protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  // Declared after the clock and before the instance. Members are built in this order and
  // destroyed in reverse, so the scope is in place for the instance's whole life.
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::mutex fMutex;
  std::vector<TChange> fChanges;

  ItemTestBase() {
    // Items are registered under the playlist item interface, and the action list and action each
    // under their own. The audio source and TTestItemList are not registered here; New creates
    // objects by their C++ type instead.
    TFactoryRegistry& factory = fInstance.Factory();
    factory.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    factory.RegisterClass<TTestPlayableItem>(IPlaylistItem::IID);
    factory.RegisterClass<TTestFileItem>(IPlaylistItem::IID);
    factory.RegisterClass<TTestContainerItem>(IPlaylistItem::IID);
    factory.RegisterClass<TTestActionList>(IActionList::IID);
    factory.RegisterClass<TTestAction>(IAction::IID);
  }

  template <class T>
  std::shared_ptr<T> New() {
    return CreateInstanceObject<T>(fInstance);
  }
  // Records the change notifications of the object from now on.
  void Watch(TUpdateObject& iObject) {
    // The handler captures the fixture, so a watched object must not send changes once the fixture
    // is gone. It can run on whichever thread makes the change, hence the lock.
    iObject.SetOnSyncChange([this](TUpdateObject*, TObjectID, TMessageType iType, uint32_t iBits) {
      std::lock_guard<std::mutex> guard(fMutex);
      fChanges.push_back({iType, iBits});
    });
  }
  // The notifications seen since the last call.
  std::vector<TChange> TakeChanges() {
    std::lock_guard<std::mutex> guard(fMutex);
    // Reading and emptying happen under one lock, so a notification arriving meanwhile lands
    // either in this result or in the next one, never in both or neither.
    return std::exchange(fChanges, {});
  }
  // A file item with every field away from its default and one start action.
  std::shared_ptr<TTestFileItem> FullFileItem() {
    auto item = New<TTestFileItem>();
    item->SetTitle("Intro");
    item->SetArtist("Band");
    item->SetItemType(pitJingle);
    item->SetDuration(12.345);
    item->SetEndType("Fade");
    item->SetComment("c");
    item->SetDatabase("db");
    item->SetDatabaseID("7");
    item->SetExternalID("ext");
    item->SetTiming(timSoft);
    item->SetFixTime(0.5);
    item->SetFixTimeFrame(90);
    item->SetIconFilename("i.png");
    item->SetIconData({9, 8, 7});
    // Attributes and start actions are changed through the objects the item hands out, not through
    // a setter of the item.
    item->GetAttributes()->SetValue("Mood", "calm");
    item->SetOptions({pioLinked, pioNoLogging});
    item->SetCustomized(true);
    item->SetColor(0x123456);
    item->SetAutoMixLocked(true);
    item->SetFadeDuration(1.5);
    item->SetAmplification(-2);
    item->SetPadding(0.25);
    item->CreateSnapshot(false);
    item->SetFilename("/music/intro.mp3");
    item->SetBackupFilename("/backup/intro.mp3");
    auto action = New<TTestAction>();
    action->SetTitle("Start jingle");
    item->GetStartActions()->Add(action);
    return item;
  }
  static ISXMLNodePtr Element(const std::string& iXML) { return CreateXMLDocFromXML(iXML)->GetDocumentElement(); }
};

}  // namespace skarvel::test
