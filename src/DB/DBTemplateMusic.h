#pragma once
// Music templates (sixteen numbered blocks of song sources, import settings
// for outside schedules, transition rules) and transition templates. Their
// stored forms are DBTemplateForms'; blocks and rule lists share their
// template's lock, the import settings keep their own.
#include <array>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/lists/SerializableList.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IPlaylistImportSettings;
struct TDBGeneratorMusicTemplate;
struct TDBGeneratorTransitionTemplate;
struct TDBGeneratorTransitionRule;

inline constexpr int MAX_DB_PLAYLIST_BLOCK = 16;

class IDBMusicBlockConfigItem : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{E718C51D-E13B-4C2A-B3C9-92AC6F856126}"_guid;
  virtual TDBMusicBlockConfigItemMode GetMode() = 0;
  virtual void SetMode(TDBMusicBlockConfigItemMode iValue) = 0;
  virtual std::string GetFolder() = 0;
  virtual void SetFolder(const std::string& iValue) = 0;
  virtual bool GetRecursive() = 0;
  virtual void SetRecursive(bool iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual IStringsPtr GetAttributes() = 0;  // a copy
  virtual void SetAttributes(const IStringsPtr& iValue) = 0;
  virtual std::vector<TSoftAttributeFilter> GetSoftAttributeFilters() = 0;
  virtual void SetSoftAttributeFilters(const std::vector<TSoftAttributeFilter>& iValue) = 0;
  virtual std::string GetItem() = 0;
  virtual void SetItem(const std::string& iValue) = 0;
  virtual std::string GetOpener() = 0;
  virtual void SetOpener(const std::string& iValue) = 0;
  virtual std::string GetCloser() = 0;
  virtual void SetCloser(const std::string& iValue) = 0;
  virtual bool GetNoOverrun() = 0;
  virtual void SetNoOverrun(bool iValue) = 0;
};
using IDBMusicBlockConfigItemPtr = std::shared_ptr<IDBMusicBlockConfigItem>;

class IDBMusicBlockConfig : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{9F499C8B-7229-4B3E-AEE2-616ACE94724F}"_guid;
  virtual TDBMusicSource GetSource() = 0;
  virtual void SetSource(TDBMusicSource iValue) = 0;
  virtual TDBMusicBlockMode GetMode() = 0;
  virtual void SetMode(TDBMusicBlockMode iValue) = 0;
  virtual IDBMusicBlockConfigItemPtr GetItem(int iIndex) = 0;
};
using IDBMusicBlockConfigPtr = std::shared_ptr<IDBMusicBlockConfig>;

class IDBTransitionRule : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{DEE96329-B90D-4AE8-8AFE-045683D426CD}"_guid;
  virtual int GetMusicItemCount() = 0;
  virtual void SetMusicItemCount(int iValue) = 0;
  virtual int GetMinAheadCount() = 0;
  virtual void SetMinAheadCount(int iValue) = 0;
  virtual std::string GetItem1AttributeName() = 0;
  virtual void SetItem1AttributeName(const std::string& iValue) = 0;
  virtual std::string GetItem1AttributeValue() = 0;
  virtual void SetItem1AttributeValue(const std::string& iValue) = 0;
  virtual std::string GetItem2AttributeName() = 0;
  virtual void SetItem2AttributeName(const std::string& iValue) = 0;
  virtual std::string GetItem2AttributeValue() = 0;
  virtual void SetItem2AttributeValue(const std::string& iValue) = 0;
  virtual std::string GetFolder() = 0;
  virtual void SetFolder(const std::string& iValue) = 0;
  virtual bool GetRecursive() = 0;
  virtual void SetRecursive(bool iValue) = 0;
  virtual bool GetMatchArtist() = 0;
  virtual void SetMatchArtist(bool iValue) = 0;
};
using IDBTransitionRulePtr = std::shared_ptr<IDBTransitionRule>;

class IDBTransitionRuleList : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{42816BF1-4520-4EBB-8107-FF55DF1C6DE7}"_guid;
  virtual IDBTransitionRulePtr GetItem(int iIndex) = 0;
};
using IDBTransitionRuleListPtr = std::shared_ptr<IDBTransitionRuleList>;

class IDBMusicTemplate : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{0760BB44-65DC-4AB3-8280-F5F3308AAF8F}"_guid;
  virtual std::string GetID() = 0;
  virtual void SetID(const std::string& iValue) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& iValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  virtual std::shared_ptr<IPlaylistImportSettings> GetImportSettings() = 0;
  virtual IDBTransitionRuleListPtr GetTransitionRules() = 0;
  // Blocks 1 ... 16; another number raises a range error.
  virtual IDBMusicBlockConfigPtr GetBlockConfig(int iBlock) = 0;
};
using IDBMusicTemplatePtr = std::shared_ptr<IDBMusicTemplate>;

class IDBTransitionTemplate : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{B843DB0F-94CB-4502-9037-74440A624654}"_guid;
  virtual std::string GetID() = 0;
  virtual void SetID(const std::string& iValue) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& iValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  virtual IDBTransitionRuleListPtr GetRules() = 0;
};
using IDBTransitionTemplatePtr = std::shared_ptr<IDBTransitionTemplate>;

// ------------------------------------------------------------ objects

class TDBMusicBlockConfigItem : public TSerializableObject, public virtual IDBMusicBlockConfigItem {
  SKARVEL_CLASS(TDBMusicBlockConfigItem, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBMusicBlockConfigItem(IInstanceData& iInstance);

  TDBMusicBlockConfigItemMode GetMode() override { return ReadField(fMode); }
  void SetMode(TDBMusicBlockConfigItemMode iValue) override { WriteField(fMode, iValue); }
  std::string GetFolder() override { return ReadField(fFolder); }
  void SetFolder(const std::string& iValue) override { WriteField(fFolder, iValue); }
  bool GetRecursive() override { return ReadField(fRecursive); }
  void SetRecursive(bool iValue) override { WriteField(fRecursive, iValue); }
  TPlaylistItemType GetItemType() override { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { WriteField(fItemType, iValue); }
  IStringsPtr GetAttributes() override;
  void SetAttributes(const IStringsPtr& iValue) override;
  std::vector<TSoftAttributeFilter> GetSoftAttributeFilters() override { return ReadField(fSoftAttributeFilters); }
  void SetSoftAttributeFilters(const std::vector<TSoftAttributeFilter>& iValue) override;
  std::string GetItem() override { return ReadField(fItem); }
  void SetItem(const std::string& iValue) override { WriteField(fItem, iValue); }
  std::string GetOpener() override { return ReadField(fOpener); }
  void SetOpener(const std::string& iValue) override { WriteField(fOpener, iValue); }
  std::string GetCloser() override { return ReadField(fCloser); }
  void SetCloser(const std::string& iValue) override { WriteField(fCloser, iValue); }
  bool GetNoOverrun() override { return ReadField(fNoOverrun); }
  void SetNoOverrun(bool iValue) override { WriteField(fNoOverrun, iValue); }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

 private:
  TDBMusicBlockConfigItemMode fMode = imFolder;
  std::string fFolder;
  bool fRecursive = false;
  TPlaylistItemType fItemType = pitUnknown;
  IStringsPtr fAttributes;
  std::vector<TSoftAttributeFilter> fSoftAttributeFilters;
  std::string fItem, fOpener, fCloser;
  bool fNoOverrun = false;
};

class TDBMusicBlockConfig : public TSerializableList, public virtual IDBMusicBlockConfig {
  SKARVEL_CLASS(TDBMusicBlockConfig, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBMusicBlockConfig(IInstanceData& iInstance) : TSerializableList(iInstance, true) {}
  IBaseListPtr CreateEmpty() override;
  TDBMusicSource GetSource() override { return ReadField(fSource); }
  void SetSource(TDBMusicSource iValue) override { WriteField(fSource, iValue); }
  TDBMusicBlockMode GetMode() override { return ReadField(fMode); }
  void SetMode(TDBMusicBlockMode iValue) override { WriteField(fMode, iValue); }
  IDBMusicBlockConfigItemPtr GetItem(int iIndex) override;

 protected:
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;

 private:
  TDBMusicSource fSource = msInternal;
  TDBMusicBlockMode fMode = mbmExactRepeat;
};

class TDBTransitionRule : public TSerializableObject, public virtual IDBTransitionRule {
  SKARVEL_CLASS(TDBTransitionRule, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  using TSerializableObject::TSerializableObject;
  int GetMusicItemCount() override { return ReadField(fMusicItemCount); }
  void SetMusicItemCount(int iValue) override { WriteField(fMusicItemCount, iValue); }
  int GetMinAheadCount() override { return ReadField(fMinAheadCount); }
  void SetMinAheadCount(int iValue) override { WriteField(fMinAheadCount, iValue); }
  std::string GetItem1AttributeName() override { return ReadField(fItem1AttributeName); }
  void SetItem1AttributeName(const std::string& iValue) override { WriteField(fItem1AttributeName, iValue); }
  std::string GetItem1AttributeValue() override { return ReadField(fItem1AttributeValue); }
  void SetItem1AttributeValue(const std::string& iValue) override { WriteField(fItem1AttributeValue, iValue); }
  std::string GetItem2AttributeName() override { return ReadField(fItem2AttributeName); }
  void SetItem2AttributeName(const std::string& iValue) override { WriteField(fItem2AttributeName, iValue); }
  std::string GetItem2AttributeValue() override { return ReadField(fItem2AttributeValue); }
  void SetItem2AttributeValue(const std::string& iValue) override { WriteField(fItem2AttributeValue, iValue); }
  std::string GetFolder() override { return ReadField(fFolder); }
  void SetFolder(const std::string& iValue) override { WriteField(fFolder, iValue); }
  bool GetRecursive() override { return ReadField(fRecursive); }
  void SetRecursive(bool iValue) override { WriteField(fRecursive, iValue); }
  bool GetMatchArtist() override { return ReadField(fMatchArtist); }
  void SetMatchArtist(bool iValue) override { WriteField(fMatchArtist, iValue); }

  TDBGeneratorTransitionRule Record();

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;

 private:
  int32_t fMusicItemCount = 1, fMinAheadCount = 0;
  std::string fItem1AttributeName, fItem1AttributeValue, fItem2AttributeName, fItem2AttributeValue;
  std::string fFolder;
  bool fRecursive = false, fMatchArtist = false;
};

class TDBTransitionRuleList : public TSerializableList, public virtual IDBTransitionRuleList {
  SKARVEL_CLASS(TDBTransitionRuleList, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBTransitionRuleList(IInstanceData& iInstance) : TSerializableList(iInstance, true) {}
  IBaseListPtr CreateEmpty() override;
  IDBTransitionRulePtr GetItem(int iIndex) override;
  // The rules as the generator reads them, in list order.
  std::vector<TDBGeneratorTransitionRule> Records();

 protected:
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;
};

class TDBMusicTemplate : public TSerializableObject, public virtual IDBMusicTemplate {
  SKARVEL_CLASS(TDBMusicTemplate, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBMusicTemplate(IInstanceData& iInstance);

  std::string GetID() override { return ReadField(fID); }
  void SetID(const std::string& iValue) override { WriteField(fID, iValue); }
  std::string GetName() override { return ReadField(fName); }
  void SetName(const std::string& iValue) override { WriteField(fName, iValue); }
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override { WriteField(fDescription, iValue); }
  std::shared_ptr<IPlaylistImportSettings> GetImportSettings() override;
  IDBTransitionRuleListPtr GetTransitionRules() override { return fTransitionRules; }
  IDBMusicBlockConfigPtr GetBlockConfig(int iBlock) override;

  // What the generator reads of it.
  TDBGeneratorMusicTemplate Record();

 protected:
  void SetMutex(IMutexPtr iMutex) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

 private:
  std::string fID, fName, fDescription;
  std::array<std::shared_ptr<TDBMusicBlockConfig>, MAX_DB_PLAYLIST_BLOCK> fBlocks;
  std::shared_ptr<ISerializable> fImportSettings;
  std::shared_ptr<TDBTransitionRuleList> fTransitionRules;
};

class TDBTransitionTemplate : public TSerializableObject, public virtual IDBTransitionTemplate {
  SKARVEL_CLASS(TDBTransitionTemplate, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBTransitionTemplate(IInstanceData& iInstance);

  std::string GetID() override { return ReadField(fID); }
  void SetID(const std::string& iValue) override { WriteField(fID, iValue); }
  std::string GetName() override { return ReadField(fName); }
  void SetName(const std::string& iValue) override { WriteField(fName, iValue); }
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override { WriteField(fDescription, iValue); }
  IDBTransitionRuleListPtr GetRules() override { return fRules; }

  TDBGeneratorTransitionTemplate Record();

 protected:
  void SetMutex(IMutexPtr iMutex) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;

 private:
  std::string fID, fName, fDescription;
  std::shared_ptr<TDBTransitionRuleList> fRules;
};

}  // namespace skarvel
