#pragma once
// The serializable list of configuration objects: every user-configured
// collection of objects of several kinds. In the configuration it is a series
// of numbered sections, one per object, whose "Type" key holds the class ID.
#include "Classes/objects/ConfigObject.h"
#include "Classes/lists/SerializableList.h"

namespace skarvel {

class IConfigObjectList : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{B71F684D-CBF9-42D5-8344-712D979973A6}"_guid;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool iValue) = 0;
  virtual IConfigValuesListPtr GetConfig() = 0;
  virtual void SetConfig(const IConfigValuesListPtr& iValues) = 0;
  virtual std::string GetSectionPrefix() = 0;
};
using IConfigObjectListPtr = std::shared_ptr<IConfigObjectList>;

class TConfigObjectList : public TSerializableList, public virtual IConfigObjectList {
  SKARVEL_CLASS(TConfigObjectList, TSerializableList)

public:
  explicit TConfigObjectList(IInstanceData& iInstance, bool iOwnsObjects = false)
      : TSerializableList(iInstance, iOwnsObjects) {}
  // A passive list never changes the Active switch of its objects.
  void SetPassive(bool iValue) { fPassive = iValue; }
  bool IsPassive() const { return fPassive; }

  bool GetActive() override { return ReadField(fActive); }
  void SetActive(bool iValue) override;
  IConfigValuesListPtr GetConfig() override;
  void SetConfig(const IConfigValuesListPtr& iValues) override;
  std::string GetSectionPrefix() override;
  IBaseListPtr CreateEmpty() override;

  IConfigObjectPtr GetItem(int iIndex);
  IConfigObjectPtr InternalGetItem(int iIndex) const;

protected:
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  // A fixed section prefix for this list class, or empty for the default rule.
  virtual std::string SectionPrefix() const { return {}; }

private:
  bool fPassive = false;
  bool fActive = false;
};

}  // namespace skarvel
