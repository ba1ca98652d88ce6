#pragma once
// The hour template as an object: a list of template items, one per position,
// with the start, played time and gap of every position kept up to date as
// the items change. The stored forms are DBTemplateForms': the objects load
// and save the value tree, and their XML goes through the same conversion.
#include <array>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/lists/ListMetadata.h"
#include "Classes/lists/SerializableList.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class TDBTemplate;
struct TDBGeneratorTemplateItem;

// Change bits of a template item's timing and of a position's computed values.
inline constexpr uint32_t CHANGE_TEMPLATE_ITEM_TIMING = 0x20;
inline constexpr uint32_t CHANGE_TEMPLATE_METADATA = 0x40;

class IDBTemplateItem : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{D2B348FD-FFE4-4FFD-BDBE-402A6352653B}"_guid;
  virtual TTiming GetTiming() = 0;
  virtual void SetTiming(TTiming iValue) = 0;
  virtual double GetDuration() = 0;
  virtual void SetDuration(double iValue) = 0;
  virtual bool GetInfinite() = 0;
  virtual void SetInfinite(bool iValue) = 0;
  virtual double GetExtraDuration() = 0;
  virtual void SetExtraDuration(double iValue) = 0;
  virtual std::string GetOpener() = 0;
  virtual void SetOpener(const std::string& iValue) = 0;
  virtual std::string GetCloser() = 0;
  virtual void SetCloser(const std::string& iValue) = 0;
  virtual std::string GetRegionContainerFillerItem() = 0;
  virtual void SetRegionContainerFillerItem(const std::string& iValue) = 0;
  virtual std::string GetRegionContainerFillerFolder() = 0;
  virtual void SetRegionContainerFillerFolder(const std::string& iValue) = 0;
  virtual TDBTemplateItemOptions GetOptions() = 0;
  virtual void SetOptions(TDBTemplateItemOptions iValue) = 0;
  virtual TDateTime GetFixTime() = 0;  // fraction of a day, negative before the top of the hour
  virtual void SetFixTime(TDateTime iValue) = 0;
  virtual int GetFixTimeFrame() = 0;
  virtual void SetFixTimeFrame(int iValue) = 0;
  virtual std::string GetHourRestrictions() = 0;
  virtual void SetHourRestrictions(const std::string& iValue) = 0;
  virtual std::string GetReplaceTitle() = 0;
  virtual void SetReplaceTitle(const std::string& iValue) = 0;
  virtual TDBTemplateItemCapabilities GetCapabilities() = 0;
  virtual std::string GetSummary() = 0;
};
using IDBTemplateItemPtr = std::shared_ptr<IDBTemplateItem>;

class IDBTemplateItemMetadata : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{D2903D22-ECD3-471D-A6DE-844E30FD2C10}"_guid;
  virtual double GetCalculatedDuration(TDBTemplateItemDurationType iType) = 0;
  // Changes are found when the outermost update ends, not marked here.
  virtual void SetCalculatedDuration(TDBTemplateItemDurationType iType, double iValue) = 0;
  virtual TDBTemplateItemStatusFlags GetStatusFlags() = 0;
  virtual void SetStatusFlags(TDBTemplateItemStatusFlags iValue) = 0;
};
using IDBTemplateItemMetadataPtr = std::shared_ptr<IDBTemplateItemMetadata>;

class IDBTemplate : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{F637D9A9-7846-45D6-997D-B8B109774CBF}"_guid;
  virtual std::string GetID() = 0;
  virtual void SetID(const std::string& iValue) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& iValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  virtual std::string GetPostprocessingScript() = 0;
  virtual void SetPostprocessingScript(const std::string& iValue) = 0;
  virtual TDBTemplateOptions GetOptions() = 0;
  virtual void SetOptions(TDBTemplateOptions iValue) = 0;
  virtual IDBTemplateItemPtr GetItem(int iIndex) = 0;
  virtual IDBTemplateItemMetadataPtr GetMetadata(int iIndex) = 0;
};
using IDBTemplatePtr = std::shared_ptr<IDBTemplate>;

// ------------------------------------------------------------ objects

class TDBTemplateItemMetadata : public TSerializableListMetadata, public virtual IDBTemplateItemMetadata {
  SKARVEL_CLASS(TDBTemplateItemMetadata, TSerializableListMetadata)

 public:
  using TSerializableListMetadata::TSerializableListMetadata;
  double GetCalculatedDuration(TDBTemplateItemDurationType iType) override;
  void SetCalculatedDuration(TDBTemplateItemDurationType iType, double iValue) override;
  TDBTemplateItemStatusFlags GetStatusFlags() override { return ReadField(fStatusFlags); }
  void SetStatusFlags(TDBTemplateItemStatusFlags iValue) override;

 protected:
  void AfterBeginUpdate() override;
  void BeforeEndUpdate() override;

 private:
  std::array<double, tidtUnderrun + 1> fCalculatedDurations{}, fLastCalculatedDurations{};
  TDBTemplateItemStatusFlags fStatusFlags, fLastStatusFlags;
};

// The settings every kind shares. Kinds set their own starting values in
// AfterClassConfig, after every key took its default, so that a value that
// differs from the key's default is written.
class TBaseDBTemplateItem : public TSerializableObject, public virtual IDBTemplateItem {
  SKARVEL_CLASS(TBaseDBTemplateItem, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  using TSerializableObject::TSerializableObject;

  TTiming GetTiming() override { return ReadField(fTiming); }
  void SetTiming(TTiming iValue) override { WriteFieldEx(fTiming, iValue, CHANGE_TEMPLATE_ITEM_TIMING); }
  double GetDuration() override { return ReadField(fDuration); }
  void SetDuration(double iValue) override { WriteField(fDuration, iValue); }
  bool GetInfinite() override { return ReadField(fInfinite); }
  void SetInfinite(bool iValue) override { WriteField(fInfinite, iValue); }
  double GetExtraDuration() override { return ReadField(fExtraDuration); }
  void SetExtraDuration(double iValue) override { WriteField(fExtraDuration, iValue); }
  std::string GetOpener() override { return ReadField(fOpener); }
  void SetOpener(const std::string& iValue) override { WriteField(fOpener, iValue); }
  std::string GetCloser() override { return ReadField(fCloser); }
  void SetCloser(const std::string& iValue) override { WriteField(fCloser, iValue); }
  std::string GetRegionContainerFillerItem() override { return ReadField(fRegionContainerFillerItem); }
  void SetRegionContainerFillerItem(const std::string& iValue) override {
    WriteField(fRegionContainerFillerItem, iValue);
  }
  std::string GetRegionContainerFillerFolder() override { return ReadField(fRegionContainerFillerFolder); }
  void SetRegionContainerFillerFolder(const std::string& iValue) override {
    WriteField(fRegionContainerFillerFolder, iValue);
  }
  TDBTemplateItemOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TDBTemplateItemOptions iValue) override { WriteField(fOptions, iValue); }
  TDateTime GetFixTime() override { return ReadField(fFixTime); }
  void SetFixTime(TDateTime iValue) override { WriteField(fFixTime, iValue); }
  int GetFixTimeFrame() override { return ReadField(fFixTimeFrame); }
  void SetFixTimeFrame(int iValue) override { WriteField(fFixTimeFrame, iValue); }
  std::string GetHourRestrictions() override { return ReadField(fHourRestrictions); }
  void SetHourRestrictions(const std::string& iValue) override { WriteField(fHourRestrictions, iValue); }
  std::string GetReplaceTitle() override { return ReadField(fReplaceTitle); }
  void SetReplaceTitle(const std::string& iValue) override { WriteField(fReplaceTitle, iValue); }
  TDBTemplateItemCapabilities GetCapabilities() override { return {ticTiming, ticOpenerCloser}; }
  std::string GetSummary() override;

  // The settings the generator and the position timing read, for this kind.
  virtual void FillRecord(TDBGeneratorTemplateItem& oRecord);

 protected:
  virtual std::string DoGetSummary() { return GetObjectClassDescription(); }
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  // Every change reaches the owning template at once, so that its positions
  // are computed again within the same bracket.
  void NotifyChange() override;

  TTiming fTiming = timNormal;
  double fDuration = 0;
  bool fInfinite = false;
  double fExtraDuration = 0;
  std::string fOpener, fCloser;
  std::string fRegionContainerFillerItem, fRegionContainerFillerFolder;
  TDBTemplateItemOptions fOptions;
  TDateTime fFixTime = 0;
  int32_t fFixTimeFrame = 0;
  std::string fHourRestrictions, fReplaceTitle;
};

class TDBTemplate : public TSerializableList, public virtual IDBTemplate {
  SKARVEL_CLASS(TDBTemplate, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBTemplate(IInstanceData& iInstance);

  IBaseListPtr CreateEmpty() override;
  std::string GetID() override { return ReadField(fID); }
  void SetID(const std::string& iValue) override { WriteField(fID, iValue); }
  std::string GetName() override { return ReadField(fName); }
  void SetName(const std::string& iValue) override { WriteField(fName, iValue); }
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override { WriteField(fDescription, iValue); }
  std::string GetPostprocessingScript() override { return ReadField(fPostprocessingScript); }
  void SetPostprocessingScript(const std::string& iValue) override { WriteField(fPostprocessingScript, iValue); }
  TDBTemplateOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TDBTemplateOptions iValue) override { WriteField(fOptions, iValue); }
  IDBTemplateItemPtr GetItem(int iIndex) override;
  IDBTemplateItemMetadataPtr GetMetadata(int iIndex) override;

  IDBTemplateItemPtr InternalGetItem(int iIndex) const;
  IDBTemplateItemMetadataPtr InternalGetMetadata(int iIndex) const;

 protected:
  void TranslateClassName(std::string& ioClassName) override;
  IInterfacePtr CreateItemMetadata(const IInterfacePtr& iItem) override;
  void DoUpdate() override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;

 private:
  std::string fID, fName, fDescription, fPostprocessingScript;
  TDBTemplateOptions fOptions;
};

// The record of one template item, as the generator and the timing read it.
TDBGeneratorTemplateItem DBTemplateItemRecord(const IDBTemplateItemPtr& iItem);

}  // namespace skarvel
