/*
 * Extends the item service doubles with recording inputs and file import. A node ID is looked up
 * in the routing's Assigned map to get a device, the factory turns a device into a source that
 * remembers its parameters, and an import produces a real file item while its name and tasks are
 * logged. TKindsTestInstance offers this factory in place of the simpler one, and KindsTestBase
 * plugs that instance into the shared fixture template. Tests steer the doubles through public
 * members and read the same members afterwards.
 */
#pragma once
// Doubles for the further item kinds: record devices and a record routing
// that maps live feed nodes to them, and a factory that also makes record
// sources and imported file items, knows which names are audio files and
// keeps default import tasks.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "ItemServiceDoubles.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel::test {

// Class ID, display name and summary aside, the device has no behaviour: ID, display name and
// summary are all the string given at construction, and Acquire and Release keep no count. Trying
// to record raises, so it serves to identify a device and not to deliver audio.
class TTestRecordDevice : public TUpdateObject, public virtual IRecordDevice {
  SKARVEL_CLASS(TTestRecordDevice, TUpdateObject)
 public:
  TTestRecordDevice(IInstanceData& iInstance, std::string iID) : TUpdateObject(iInstance), fID(std::move(iID)) {}
  std::string GetDeviceClass() override { return "TEST"; }
  std::string GetID() override { return fID; }
  std::string GetDisplayName() override { return fID; }
  std::string GetSummary() override { return fID; }
  int GetSortOrder() override { return 0; }
  void Acquire() override {}
  void Release() override {}
  int GetSamplerate() override { return 44100; }
  int GetChannelCount() override { return 2; }
  TSampleFormat GetSampleFormat() override { return sfFloat; }
  ILevelInfoPtr GetLevelInfo() override { return nullptr; }
  IFileDataRecorderPtr RecordToFileData(const IWritableFileDataPtr&) override { throw Exception("Not recording"); }

 private:
  std::string fID;
};

// Nodes resolve to the device assigned to them; unknown nodes raise as the
// instance's routing does.
class TTestRecordRouting : public TUpdateObject, public virtual IRecordAudioRouting {
  // Assigned is the sole state. The interface's own editing calls do nothing and its queries
  // answer empty, so a test must fill the map directly.
  SKARVEL_CLASS(TTestRecordRouting, TUpdateObject)
 public:
  using TUpdateObject::TUpdateObject;
  std::map<std::string, IRecordDevicePtr> Assigned;

  IRecordDevicePtr GetRecordDevice(const std::string& iNodeID) override {
    auto it = Assigned.find(iNodeID);
    if (it == Assigned.end()) throw Exception("Unknown audio routing node ID: " + iNodeID);
    // A node that is present but mapped to null returns null; the exception is kept for IDs that
    // are absent from the map.
    return it->second;
  }
  void Assign(const std::shared_ptr<IAudioRouting>&) override {}
  void AddNode(const std::string&, const std::string&, const std::string&, const std::string&, bool, int,
               const std::vector<std::string>&) override {}
  void AddNode(const std::string&, const std::string&, const std::string&, const std::string&, int,
               const std::vector<std::string>&) override {}
  void DeleteNodesByPrefix(const std::string&) override {}
  TAudioRoutingNodeArray GetNodes() override { return {}; }
  bool TryGetNode(const std::string&, TAudioRoutingNode&) override { return false; }
  int GetInvalidNodeCount() override { return 0; }
  int GetFuzzyNodeCount() override { return 0; }
  TAudioRoutingNodeAndResolveResultArray GetFuzzyNodes() override { return {}; }
  std::shared_ptr<IStrings> GetAssignment() override { return TStringsAdapter::Create(); }
  void SetAssignment(const std::shared_ptr<IStrings>&) override {}
  void SetSingleAssignment(const std::string&, const std::string&) override {}
  TAudioRoutingResolveResult Resolve(const std::string&) override { return {}; }
};

// A source on a record device, with what it was made from.
class TRecordedInputSource : public TRecordingAudioSource {
  SKARVEL_CLASS(TRecordedInputSource, TRecordingAudioSource)
 public:
  using TRecordingAudioSource::TRecordingAudioSource;
  // Set by CreateRecordDeviceAudioSource. Sources holds the base type, so a test must cast an
  // entry to this class to reach it.
  IRecordDevicePtr Device;
};

class TKindsTestFactory : public TItemsTestFactory,
                          public virtual IRecordAudioSourceFactory,
                          public virtual IFilePlaylistItemFactory,
                          public virtual IFactoryImportSettings {
 public:
  using TItemsTestFactory::TItemsTestFactory;

  std::vector<std::string> Imports;  // file names in the order they were imported
  // Runs parallel to Imports: entry i holds the tasks passed for file i. The tasks are recorded
  // but not carried out.
  std::vector<TFileImportTasks> ImportTasks;
  // Compared with the complete name passed in, folder included.
  std::set<std::string> FailingImports;
  TFileImportTasks DefaultTasks{fitSMD};

  // Judges by name alone, without touching the disk. A leading dot rules a file out, so "/a/.mp3"
  // is rejected. The extension comparison is case-sensitive with one upper-case form listed:
  // "x.MP3" is accepted, while "x.Mp3" and "x.WAV" are not.
  bool IsAudioFile(const std::string& iFilename) override {
    const std::string name = ExtractFileNameAnySeparator(iFilename);
    if (name.empty() || name[0] == '.') return false;
    const std::string ext = ExtractFileExtAnySeparator(name);
    return ext == ".mp3" || ext == ".wav" || ext == ".MP3";
  }
  IAudioSourcePtr CreateRecordDeviceAudioSource(const IPlaylistItemPtr&, const IRecordDevicePtr& iDevice,
                                                TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                TTimeValue iSilenceDetection) override {
    // Created directly and not through the base factory's private helper, so DurationOf is not
    // asked and Duration stays 0. The source still joins Sources in creation order.
    auto source = CreateInstanceObject<TRecordedInputSource>(fInstance);
    source->Device = iDevice;
    source->Delay = iDelay;
    source->FadeIn = iFadeIn;
    source->Timeout = iTimeout;
    source->SilenceDetection = iSilenceDetection;
    Sources.push_back(source);
    return source;
  }
  IFilePlaylistItemPtr CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks iTasks) override {
    // Raised before anything is logged, so a failed import appears in neither Imports nor
    // ImportTasks.
    if (FailingImports.count(iFilename)) throw Exception("cannot import " + iFilename);
    Imports.push_back(iFilename);
    ImportTasks.push_back(iTasks);
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetFilename(iFilename);
    item->SetTitle(ExtractFileNameAnySeparator(iFilename));
    // Comes after the file name and title are set, because DurationOf receives the item and may
    // decide by them. The title keeps the extension: "/music/a.mp3" becomes "a.mp3".
    item->SetDuration(DurationOf(item));
    return item;
  }

  TFileImportOptions GetFileImportOptions() override { return {}; }
  void SetFileImportOptions(TFileImportOptions) override {}
  TFileImportTasks GetDefaultImportTasks() override { return DefaultTasks; }
  void SetDefaultImportTasks(TFileImportTasks iValue) override { DefaultTasks = iValue; }
  TPlaylistItemType GetDefaultItemType() override { return pitUnknown; }
  void SetDefaultItemType(TPlaylistItemType) override {}
  TPlaylistItemType GetDefaultTrackCueDataItemType() override { return pitUnknown; }
  void SetDefaultTrackCueDataItemType(TPlaylistItemType) override {}
  std::vector<TAutoBackupCacheConfig> GetAutoBackupCacheConfig() override { return {}; }
};

class TKindsTestInstance : public TItemsTestInstance {
 public:
  using TFactoryType = TKindsTestFactory;
  TKindsTestInstance() {
    // The base constructor has already provided its own factory for the first two interfaces; this
    // names them again so that they lead to fKindsFactory, together with the three interfaces the
    // base factory lacks.
    ProvideUnowned<IFactory, IAudioSourceFactory, IRecordAudioSourceFactory, IFilePlaylistItemFactory,
                   IFactoryImportSettings>(fKindsFactory);
  }
  // Hides the base method without being virtual. The fixture template calls it on the concrete
  // instance type, and TFactoryType must name the matching class for its reference to bind.
  TKindsTestFactory& ItemsFactory() { return fKindsFactory; }

  std::shared_ptr<TTestRecordRouting> Routing =
      Provide<IRecordAudioRouting>(CreateInstanceObject<TTestRecordRouting>(*this));

 private:
  TKindsTestFactory fKindsFactory{*this};
};

class KindsTestBase : public ItemsTestBaseOn<TKindsTestInstance> {
 protected:
  // The memory file manager starts out enabled, so tests of these kinds that want it must switch
  // it on again.
  KindsTestBase() { fInstance.FileManager->Enabled = false; }
  static ISXMLNodePtr Element(const std::string& iXML) { return CreateXMLDocFromXML(iXML)->GetDocumentElement(); }
  // The problems the item's last load noted.
  static std::vector<std::string> LoadProblems(const IPlaylistItemPtr& iItem) {
    auto report = std::dynamic_pointer_cast<IPlaylistItemLoadReport>(iItem);
    // The placeholder entry keeps an item without the interface, or a null item, from looking like
    // one that loaded without problems.
    return report ? report->GetLoadProblems() : std::vector<std::string>{"no load report"};
  }
};

}  // namespace skarvel::test
