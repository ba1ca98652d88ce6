/*
 * Holds the audio devices of one kind in a list that can be searched by ID, by display name and,
 * through a stored history, by an ID a device no longer has. The list hooks keep the ID map, the
 * name map and the no-audio entry in step with the items and drop cached lookups. Lookup joins
 * these maps with the history read at construction, while SaveHistory writes the present names to
 * the configuration for a list built later. The no-audio placeholders answer simple queries and
 * throw when sound is needed.
 */
#include "Instance/services/AudioDevices.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

namespace {
constexpr const char* kHistoryCategory = "devicehistory";
}  // namespace

TBaseAudioDevice::TBaseAudioDevice(IInstanceData& iInstance, std::string iDeviceClass, std::string iID,
                                   std::string iDisplayName, std::string iSummary, int iSortOrder)
    : TUpdateObject(iInstance),
      fDeviceClass(std::move(iDeviceClass)),
      fID(std::move(iID)),
      fDisplayName(std::move(iDisplayName)),
      fSummary(std::move(iSummary)),
      fSortOrder(iSortOrder) {}

namespace {
// Being [[noreturn]], it lets placeholder methods that return a value consist of this call alone.
[[noreturn]] void NoAudioEngine() { throw Exception("No audio engine is registered"); }
}  // namespace

IInterfacePtr TNoAudioPlaybackDevice::GetLocker() { NoAudioEngine(); }
IAudioSinkPtr TNoAudioPlaybackDevice::Open() { NoAudioEngine(); }
void TNoAudioRecordDevice::Acquire() { NoAudioEngine(); }
IFileDataRecorderPtr TNoAudioRecordDevice::RecordToFileData(const IWritableFileDataPtr&) { NoAudioEngine(); }
int TNoAudioRecordDevice::GetSamplerate() { throw Exception("Device is not open"); }
TSampleFormat TNoAudioRecordDevice::GetSampleFormat() { throw Exception("Device is not open"); }

// Without a configuration the history stays empty, and Lookup then finds exact IDs only.
TAudioDeviceList::TAudioDeviceList(IInstanceData& iInstance, TAudioDeviceType iDeviceType)
    : TBaseList(iInstance), fDeviceType(iDeviceType), fHistory(TStringsAdapter::Create()) {
  if (auto config = iInstance.GetConfig())
    fHistory->Assign(config->ReadSectionValues(kHistoryCategory, TEnum<TAudioDeviceType>::ToKey(iDeviceType)));
}

// History entries are name=value pairs, so an equals sign in an ID would end the name too early:
// "hw=1" is stored and sought as "hw_1". SaveHistory and Lookup must both convert, or saved
// entries would not be found.
std::string TAudioDeviceList::HistoryKey(std::string iID) {
  for (char& c : iID)
    if (c == '=') c = '_';
  return iID;
}

void TAudioDeviceList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  RequireItemInterface<IAudioDevice>(iItem);
  // Refused before it is added, so the list and its ID map never disagree.
  const std::string id = std::dynamic_pointer_cast<IAudioDevice>(iItem)->GetID();
  if (fIDMap.count(id)) throw EListError("Duplicates not allowed: audio device " + id);
  TBaseList::ValidateItem(iItem, iMetadata, iIndex);
}

// Display names need not be unique: of two devices with the same name, the name map leads to the
// one added last.
void TAudioDeviceList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TBaseList::DoItemAdded(iItem, iMetadata, iIndex);
  auto device = std::dynamic_pointer_cast<IAudioDevice>(iItem);
  if (device->GetID() == NOAUDIO_DEVICE_ID) fNoAudioDevice = device;
  fIDMap[device->GetID()] = device;
  fDisplayNameMap[device->GetDisplayName()] = device;
  // Misses are cached too, so an ID sought in vain earlier must be searched afresh once a device
  // joins.
  fLookupCache.clear();
}

void TAudioDeviceList::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TBaseList::ItemRemoved(iItem, iMetadata, iIndex);
  auto device = std::dynamic_pointer_cast<IAudioDevice>(iItem);
  fIDMap.erase(device->GetID());
  fDisplayNameMap.erase(device->GetDisplayName());
  if (device == fNoAudioDevice) fNoAudioDevice = nullptr;
  fLookupCache.clear();
}

// The default is the first item in list order that is not the no-audio device: for no-audio, A, B
// it is A. With nothing else in the list, the no-audio device itself is the default.
void TAudioDeviceList::DoUpdate() {
  TBaseList::DoUpdate();
  fDefaultDevice = fNoAudioDevice;
  for (int i = 0; i < DoGetCount(); ++i) {
    auto device = std::dynamic_pointer_cast<IAudioDevice>(DoGetItem(i));
    if (device != fNoAudioDevice) {
      fDefaultDevice = device;
      break;
    }
  }
}

int TAudioDeviceList::IndexOfID(const std::string& iID) {
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i)
    if (std::dynamic_pointer_cast<IAudioDevice>(DoGetItem(i))->GetID() == iID) return i;
  return -1;
}

bool TAudioDeviceList::TryFindByID(const std::string& iID, IAudioDevicePtr& oDevice) {
  TReadScope read(*this);
  auto it = fIDMap.find(iID);
  if (it == fIDMap.end()) return false;
  oDevice = it->second;
  return true;
}

bool TAudioDeviceList::TryFindByDisplayName(const std::string& iDisplayName, IAudioDevicePtr& oDevice) {
  TReadScope read(*this);
  auto it = fDisplayNameMap.find(iDisplayName);
  if (it == fDisplayNameMap.end()) return false;
  oDevice = it->second;
  return true;
}

IAudioDevicePtr TAudioDeviceList::FindByID(const std::string& iID) {
  IAudioDevicePtr device;
  return TryFindByID(iID, device) ? device : nullptr;
}

IAudioDevicePtr TAudioDeviceList::FindByDisplayName(const std::string& iDisplayName) {
  IAudioDevicePtr device;
  return TryFindByDisplayName(iDisplayName, device) ? device : nullptr;
}

// Tries the exact ID first, then the name the history holds for it. If the history says "3" was
// "Speakers" and that name now belongs to device "5", Lookup("3") returns ID "5" with the second
// flag set, which marks a match by name.
TAudioDeviceLookupResult TAudioDeviceList::Lookup(const std::string& iID) {
  TUpdateScope update(*this);  // the cache is written
  if (auto cached = fLookupCache.find(iID); cached != fLookupCache.end()) return cached->second;
  TAudioDeviceLookupResult result;
  if (auto it = fIDMap.find(iID); it != fIDMap.end()) {
    result = {true, false, iID, it->second->GetDisplayName()};
  } else {
    const std::string name = fHistory->GetValue(HistoryKey(iID));
    // An ID unknown to the history yields an empty name, which must not match a device that has no
    // display name.
    if (auto named = fDisplayNameMap.find(name); !name.empty() && named != fDisplayNameMap.end())
      result = {true, true, named->second->GetID(), named->second->GetDisplayName()};
  }
  fLookupCache[iID] = result;
  return result;
}

IAudioDevicePtr TAudioDeviceList::GetAudioDevice(int iIndex) { return GetTypedItem<IAudioDevice>(iIndex); }

bool TAudioDeviceList::Equals(const IAudioDeviceListPtr& iValue) {
  if (!iValue) return false;
  const auto mine = ToArray(), theirs = iValue->ToArray();
  return mine == theirs;
}

void TAudioDeviceList::DeleteByDeviceClass(const std::string& iClass) {
  TUpdateScope update(*this);
  // Runs backwards because Delete moves the later items down; going forwards would skip the item
  // after each deleted one.
  for (int i = DoGetCount() - 1; i >= 0; --i)
    if (std::dynamic_pointer_cast<IAudioDevice>(DoGetItem(i))->GetDeviceClass() == iClass) Delete(i);
  if (iClass == NOAUDIO_DEVICE_ID) fNoAudioDevice = nullptr;
  fLookupCache.clear();
}

IAudioDevicePtr TAudioDeviceList::GetDefaultDevice() {
  TReadScope read(*this);
  return fDefaultDevice;
}

IAudioDevicePtr TAudioDeviceList::GetNoAudioDevice() {
  TReadScope read(*this);
  return fNoAudioDevice;
}

std::shared_ptr<IStrings> TAudioDeviceList::GetHistory() {
  TReadScope read(*this);
  return fHistory->Clone();
}

// Writes entries for the devices present now and leaves those of absent devices alone, so a device
// that is away keeps its name on record. The loaded fHistory is not updated; a list constructed
// later reads the new entries.
void TAudioDeviceList::SaveHistory() {
  auto config = Instance().GetConfig();
  if (!config) return;
  TReadScope read(*this);
  const std::string section = TEnum<TAudioDeviceType>::ToKey(fDeviceType);
  for (int i = 0; i < DoGetCount(); ++i) {
    auto device = std::dynamic_pointer_cast<IAudioDevice>(DoGetItem(i));
    config->WriteString(kHistoryCategory, section, HistoryKey(device->GetID()), device->GetDisplayName());
  }
}

}  // namespace skarvel
