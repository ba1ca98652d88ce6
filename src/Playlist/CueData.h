#pragma once
// Cue data items and the cue data list. TBaseCueDataItem is the base of every
// marker kind (a position in seconds); TTrackCueDataItem marks the start of a
// track inside a longer recording. TCueData keeps the markers of one piece of
// audio in the order they were added or read; it never sorts them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/SerializableList.h"
#include "Playlist/CueDataInterfaces.h"

namespace skarvel {

class TBaseCueDataItem : public TSerializableObject, public virtual ICueDataItem {
  SKARVEL_CLASS(TBaseCueDataItem, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  // The factory creates markers at position 0.
  explicit TBaseCueDataItem(IInstanceData& iInstance, TTimeValue iPosition = 0);

  std::string GetDescription() override { return GetObjectClassDescription(); }
  TTimeValue GetPosition() override { return ReadField(fPosition); }
  void SetPosition(TTimeValue iValue) override { WriteField(fPosition, iValue); }
  std::string GetParameters() override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  // Runs under the read lock.
  virtual std::string DoGetParameters() { return {}; }

  TTimeValue fPosition = 0;

 private:
  TTimeValue fInitialPosition;
};

class TTrackCueDataItem : public TBaseCueDataItem,
                          public virtual ITrackCueDataItem,
                          public virtual IAddableCueDataItem {
  SKARVEL_CLASS(TTrackCueDataItem, TBaseCueDataItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TTrackCueDataItem(IInstanceData& iInstance, TTimeValue iPosition = 0);

  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& iValue) override { WriteField(fTitle, iValue); }
  std::string GetArtist() override { return ReadField(fArtist); }
  void SetArtist(const std::string& iValue) override { WriteField(fArtist, iValue); }
  std::string GetFilename() override { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) override { WriteField(fFilename, iValue); }
  std::string GetDatabaseID() override { return ReadField(fDatabaseID); }
  void SetDatabaseID(const std::string& iValue) override { WriteField(fDatabaseID, iValue); }
  IStringsPtr GetAttributes() override;
  void SetAttributes(const IStringsPtr& iValue) override;
  TPlaylistItemType GetItemType() override { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { WriteField(fItemType, iValue); }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  std::string DoGetParameters() override;

  std::string fTitle;
  std::string fArtist;
  std::string fFilename;
  std::string fDatabaseID;
  IStringsPtr fAttributes;
  TPlaylistItemType fItemType = pitUnknown;
};

class TCueDataEnumerator final : public ICueDataEnumerator {
 public:
  // iItems: a snapshot of the list, taken under its read lock.
  explicit TCueDataEnumerator(std::vector<IInterfacePtr> iItems) : fItems(std::move(iItems)) {}
  ICueDataItemPtr GetCurrent() override;
  bool MoveNext() override;

 private:
  std::vector<IInterfacePtr> fItems;
  int fIndex = -1;
};

class TCueData : public TSerializableList, public virtual ICueData {
  SKARVEL_CLASS(TCueData, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("CueData").ListGUIDs(ICueData::IID, ICueDataItem::IID);
  }
  explicit TCueData(IInstanceData& iInstance, bool iOwnsObjects = false) : TSerializableList(iInstance, iOwnsObjects) {}

  ICueDataItemPtr GetItem(int iIndex) override;
  void LoadFromCueSheet(const std::string& iFilename) override;
  void LoadFromAuditionCSV(const std::string& iFilename) override;
  ICueDataEnumeratorPtr GetEnumerator() override;

 protected:
  // Anything but a marker would come back from GetItem as nothing.
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  // "Marker" elements are the older form of the fixed cue positions, read by
  // the cueable item itself; the list leaves them out.
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;

 private:
  void ReplaceItems(const std::vector<ICueDataItemPtr>& iItems);
};
using TCueDataPtr = std::shared_ptr<TCueData>;

// Registers the track marker for ICueDataItem and IAddableCueDataItem.
void RegisterCueDataClasses(TFactoryRegistry& iFactory);

}  // namespace skarvel
