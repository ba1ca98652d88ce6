#pragma once
// Per-item metadata of serializable lists, and string lists with update
// events (the user attributes of items read their older XML form with them).
#include <functional>

#include "Classes/objects/SerializableObject.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

class TSerializableList;

class ISerializableListMetadata : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{E821AF87-ECE2-4BE8-935F-4ECE29E17B86}"_guid;
  virtual int GetTag() = 0;
  virtual void SetTag(int iTag) = 0;
  virtual void ReleaseOwner() = 0;
};
using ISerializableListMetadataPtr = std::shared_ptr<ISerializableListMetadata>;

// Shares its list's lock and reports its changes to the list directly.
class TSerializableListMetadata : public TSerializableObject, public virtual ISerializableListMetadata {
  SKARVEL_CLASS(TSerializableListMetadata, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("Metadata").PersistencyUseClassName(false).ChangeMessage(MSG_METADATA_CHANGE);
  }
  explicit TSerializableListMetadata(IInstanceData& iInstance, TSerializableList* iOwner = nullptr);

  int GetTag() override { return ReadField(fTag); }
  void SetTag(int iTag) override { WriteField(fTag, iTag); }
  void ReleaseOwner() override;
  // A metadata made without an owner (on a lock of its own) joins iOwner:
  // it shares the list's lock and reports to it. The caller holds that lock.
  void AttachOwner(TSerializableList& iOwner);

protected:
  void NotifyChange() override;

private:
  TSerializableList* fOwner;  // not counted; cleared when the item leaves the list
  int fTag = 0;
};

// A string list that reports the start and the end of a batch of changes.
class TStringListEx : public TStringList {
public:
  void BeginUpdate();
  void EndUpdate();
  std::function<void(TStringListEx&)> OnBeginUpdate, OnEndUpdate;
};

// Name=value lines of an item's user attributes.
class TUserDataStringList : public TStringListEx {
public:
  // Reads the older form: "Item" elements with "Name" and "Value" children.
  void LoadFromXML(const ISXMLNodePtr& iElement);
};

}  // namespace skarvel
