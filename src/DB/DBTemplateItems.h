#pragma once
// The kinds of hour template items: what one position of an hour template
// puts into the hour (a pick from a folder, a fixed item, a song of a music
// block, a marker, a sub-playlist, another template ...). The generator reads
// their settings through DBTemplateItemRecord.
#include <array>

#include "DB/DBTemplate.h"

namespace skarvel {

class IPlaylist;
class TModuleDescription;

// ------------------------------------------------------------ interfaces

class IBaseFolderDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{670EE3E5-C5A4-4018-8405-B28CEDB665A3}"_guid;
  virtual std::string GetFolder() = 0;
  virtual void SetFolder(const std::string& iValue) = 0;
  virtual bool GetRecursive() = 0;
  virtual void SetRecursive(bool iValue) = 0;
};

class IBaseRandomDBTemplateItem : public virtual IBaseFolderDBTemplateItem {
 public:
  static constexpr TGUID IID = "{BAAA8134-0E28-4B75-AC48-4C546D3CCAE2}"_guid;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  // The item's own name=value list: changes through it are not marked.
  virtual IStringsPtr GetAttributes() = 0;
};
class IRandomDBTemplateItem : public virtual IBaseRandomDBTemplateItem {
 public:
  static constexpr TGUID IID = "{813F031F-A77E-49A7-A425-5907D3710931}"_guid;
};
class IRandomFillDBTemplateItem : public virtual IBaseRandomDBTemplateItem {
 public:
  static constexpr TGUID IID = "{C10C878F-29CE-4F12-8824-16CAA2960994}"_guid;
};
class IMostRecentDBTemplateItem : public virtual IBaseFolderDBTemplateItem {
 public:
  static constexpr TGUID IID = "{82427678-7B0E-45F9-BAA0-CBDE6ED58732}"_guid;
};

class ISpecificDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{50C38516-7A75-43B6-AFC5-2F16C4FCCA84}"_guid;
  virtual std::string GetItem() = 0;
  virtual void SetItem(const std::string& iValue) = 0;
};

class IExternalDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{DCF69CC1-97DF-42E1-BB39-7D80C86B8F70}"_guid;
  // The item's own playlist, kept in the template.
  virtual std::shared_ptr<IPlaylist> GetItems() = 0;
};

class IMusicDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{B151FBB5-3121-416D-AB4C-63B404E4BBD6}"_guid;
  virtual int GetBlock() = 0;
  virtual void SetBlock(int iValue) = 0;
};
class IMusicOneSongDBTemplateItem : public virtual IMusicDBTemplateItem {
 public:
  static constexpr TGUID IID = "{66D49A61-6CAF-4C26-9793-446EDBB95F2B}"_guid;
};
class IMusicBlockDBTemplateItem : public virtual IMusicDBTemplateItem {
 public:
  static constexpr TGUID IID = "{168F9B00-AF32-4946-A3C0-776BDD2349FA}"_guid;
};
class IMusicFillDBTemplateItem : public virtual IMusicDBTemplateItem {
 public:
  static constexpr TGUID IID = "{8EB81EFF-AE3E-42DA-90AD-A494BCC5E6EB}"_guid;
};

class IBaseDummyDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{ACE94AAC-D54B-46B9-B22A-67E8741A194B}"_guid;
  virtual std::string GetItemTitle() = 0;
  virtual void SetItemTitle(const std::string& iValue) = 0;
  virtual std::string GetItemArtist() = 0;
  virtual void SetItemArtist(const std::string& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TColor GetItemColor() = 0;
  virtual void SetItemColor(TColor iValue) = 0;
};
class IDummyDBTemplateItem : public virtual IBaseDummyDBTemplateItem {
 public:
  static constexpr TGUID IID = "{47B0AF67-69EE-421A-A8DF-122411866ABA}"_guid;
};
class IStartOfHourDBTemplateItem : public virtual IBaseDummyDBTemplateItem {
 public:
  static constexpr TGUID IID = "{CD87BE08-FEFB-41E9-B465-AFDFF4E5BE8A}"_guid;
};
class IEndOfHourDBTemplateItem : public virtual IBaseDummyDBTemplateItem {
 public:
  static constexpr TGUID IID = "{E51152C5-39A0-4B94-90FA-DD4202AC6EBF}"_guid;
};

class ISubPlaylistDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{8711C935-9317-47B0-99D4-42B4F8C86151}"_guid;
  virtual int GetSubPlaylist() = 0;
  virtual void SetSubPlaylist(int iValue) = 0;
  virtual std::string GetStation() = 0;
  virtual void SetStation(const std::string& iValue) = 0;
  virtual int GetHourOffset() = 0;
  virtual void SetHourOffset(int iValue) = 0;
  virtual std::string GetRegionMapping() = 0;
  virtual void SetRegionMapping(const std::string& iValue) = 0;
  virtual bool GetReset() = 0;
  virtual void SetReset(bool iValue) = 0;
};
class ISubPlaylistContainerDBTemplateItem : public virtual ISubPlaylistDBTemplateItem {
 public:
  static constexpr TGUID IID = "{50D856B7-7D83-41F7-A95E-D9D227EA99D8}"_guid;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual std::string GetArtist() = 0;
  virtual void SetArtist(const std::string& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
};
class INextFromSubPlaylistDBTemplateItem : public virtual ISubPlaylistDBTemplateItem {
 public:
  static constexpr TGUID IID = "{9FE833EE-3298-4ED4-9030-764DE075CBE1}"_guid;
};
class IAllFromSubPlaylistDBTemplateItem : public virtual ISubPlaylistDBTemplateItem {
 public:
  static constexpr TGUID IID = "{337450AC-C687-476A-AB96-DDC2C6B5A082}"_guid;
};

class IIncludeDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{9F5F0A12-3DFB-4E4E-A9DA-ADACC44609F4}"_guid;
  virtual std::string GetTemplateID() = 0;
  virtual void SetTemplateID(const std::string& iValue) = 0;
};

inline constexpr int DBTemplateRegionCount = 255;

class IRegionContainerDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{C2CE4EA7-EBF6-4E02-B145-02074BE1BF9D}"_guid;
  // Regions 1 ... 255; 0 raises a range error. 0 as a value: no sub-playlist.
  virtual int GetSubPlaylist(uint8_t iRegion) = 0;
  virtual void SetSubPlaylist(uint8_t iRegion, int iValue) = 0;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual std::string GetArtist() = 0;
  virtual void SetArtist(const std::string& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TAutoFillMethod GetAutoFillMethod() = 0;
  virtual void SetAutoFillMethod(TAutoFillMethod iValue) = 0;
  virtual std::string GetFiller() = 0;
  virtual void SetFiller(const std::string& iValue) = 0;
};

// ------------------------------------------------------------ classes

class TBaseFolderDBTemplateItem : public TBaseDBTemplateItem, public virtual IBaseFolderDBTemplateItem {
  SKARVEL_CLASS(TBaseFolderDBTemplateItem, TBaseDBTemplateItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  std::string GetFolder() override { return ReadField(fFolder); }
  void SetFolder(const std::string& iValue) override { WriteField(fFolder, iValue); }
  bool GetRecursive() override { return ReadField(fRecursive); }
  void SetRecursive(bool iValue) override { WriteField(fRecursive, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  std::string fFolder;
  bool fRecursive = false;
};

class TBaseRandomDBTemplateItem : public TBaseFolderDBTemplateItem, public virtual IBaseRandomDBTemplateItem {
  SKARVEL_CLASS(TBaseRandomDBTemplateItem, TBaseFolderDBTemplateItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseRandomDBTemplateItem(IInstanceData& iInstance);
  TPlaylistItemType GetItemType() override { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { WriteField(fItemType, iValue); }
  IStringsPtr GetAttributes() override { return fAttributes; }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 protected:
  TPlaylistItemType fItemType = pitUnknown;
  IStringsPtr fAttributes;
};

class TRandomDBTemplateItem : public TBaseRandomDBTemplateItem, public virtual IRandomDBTemplateItem {
  SKARVEL_CLASS(TRandomDBTemplateItem, TBaseRandomDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseRandomDBTemplateItem::TBaseRandomDBTemplateItem;
};

class TRandomFillDBTemplateItem : public TBaseRandomDBTemplateItem, public virtual IRandomFillDBTemplateItem {
  SKARVEL_CLASS(TRandomFillDBTemplateItem, TBaseRandomDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseRandomDBTemplateItem::TBaseRandomDBTemplateItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

class TMostRecentDBTemplateItem : public TBaseFolderDBTemplateItem, public virtual IMostRecentDBTemplateItem {
  SKARVEL_CLASS(TMostRecentDBTemplateItem, TBaseFolderDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseFolderDBTemplateItem::TBaseFolderDBTemplateItem;
};

class TSpecificDBTemplateItem : public TBaseDBTemplateItem, public virtual ISpecificDBTemplateItem {
  SKARVEL_CLASS(TSpecificDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  std::string GetItem() override { return ReadField(fItem); }
  void SetItem(const std::string& iValue) override { WriteField(fItem, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 private:
  std::string fItem;
};

class TExternalDBTemplateItem : public TBaseDBTemplateItem, public virtual IExternalDBTemplateItem {
  SKARVEL_CLASS(TExternalDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  explicit TExternalDBTemplateItem(IInstanceData& iInstance);
  std::shared_ptr<IPlaylist> GetItems() override { return fItems; }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 protected:
  std::string DoGetSummary() override;
  void SetMutex(IMutexPtr iMutex) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

 private:
  std::shared_ptr<IPlaylist> fItems;
};

class TBaseMusicDBTemplateItem : public TBaseDBTemplateItem, public virtual IMusicDBTemplateItem {
  SKARVEL_CLASS(TBaseMusicDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  int GetBlock() override { return ReadField(fBlock); }
  void SetBlock(int iValue) override { WriteField(fBlock, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 private:
  int32_t fBlock = 1;
};

class TMusicOneSongDBTemplateItem : public TBaseMusicDBTemplateItem, public virtual IMusicOneSongDBTemplateItem {
  SKARVEL_CLASS(TMusicOneSongDBTemplateItem, TBaseMusicDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseMusicDBTemplateItem::TBaseMusicDBTemplateItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

class TMusicBlockDBTemplateItem : public TBaseMusicDBTemplateItem, public virtual IMusicBlockDBTemplateItem {
  SKARVEL_CLASS(TMusicBlockDBTemplateItem, TBaseMusicDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseMusicDBTemplateItem::TBaseMusicDBTemplateItem;
};

class TMusicFillDBTemplateItem : public TBaseMusicDBTemplateItem, public virtual IMusicFillDBTemplateItem {
  SKARVEL_CLASS(TMusicFillDBTemplateItem, TBaseMusicDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseMusicDBTemplateItem::TBaseMusicDBTemplateItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

class TBaseDummyDBTemplateItem : public TBaseDBTemplateItem, public virtual IBaseDummyDBTemplateItem {
  SKARVEL_CLASS(TBaseDummyDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  std::string GetItemTitle() override { return ReadField(fItemTitle); }
  void SetItemTitle(const std::string& iValue) override { WriteField(fItemTitle, iValue); }
  std::string GetItemArtist() override { return ReadField(fItemArtist); }
  void SetItemArtist(const std::string& iValue) override { WriteField(fItemArtist, iValue); }
  TPlaylistItemType GetItemType() override { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { WriteField(fItemType, iValue); }
  TColor GetItemColor() override { return ReadField(fItemColor); }
  void SetItemColor(TColor iValue) override { WriteField(fItemColor, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 protected:
  std::string fItemTitle, fItemArtist;
  TPlaylistItemType fItemType = pitUnknown;
  TColor fItemColor = clNone;
};

class TDummyDBTemplateItem : public TBaseDummyDBTemplateItem, public virtual IDummyDBTemplateItem {
  SKARVEL_CLASS(TDummyDBTemplateItem, TBaseDummyDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDummyDBTemplateItem::TBaseDummyDBTemplateItem;
};

class TStartOfHourDBTemplateItem : public TBaseDummyDBTemplateItem, public virtual IStartOfHourDBTemplateItem {
  SKARVEL_CLASS(TStartOfHourDBTemplateItem, TBaseDummyDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDummyDBTemplateItem::TBaseDummyDBTemplateItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

class TEndOfHourDBTemplateItem : public TBaseDummyDBTemplateItem, public virtual IEndOfHourDBTemplateItem {
  SKARVEL_CLASS(TEndOfHourDBTemplateItem, TBaseDummyDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDummyDBTemplateItem::TBaseDummyDBTemplateItem;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

class TBaseSubPlaylistDBTemplateItem : public TBaseDBTemplateItem, public virtual ISubPlaylistDBTemplateItem {
  SKARVEL_CLASS(TBaseSubPlaylistDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  int GetSubPlaylist() override { return ReadField(fSubPlaylist); }
  void SetSubPlaylist(int iValue) override { WriteField(fSubPlaylist, iValue); }
  std::string GetStation() override { return ReadField(fStation); }
  void SetStation(const std::string& iValue) override { WriteField(fStation, iValue); }
  int GetHourOffset() override { return ReadField(fHourOffset); }
  void SetHourOffset(int iValue) override { WriteField(fHourOffset, iValue); }
  std::string GetRegionMapping() override { return ReadField(fRegionMapping); }
  void SetRegionMapping(const std::string& iValue) override { WriteField(fRegionMapping, iValue); }
  bool GetReset() override { return ReadField(fReset); }
  void SetReset(bool iValue) override { WriteField(fReset, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 private:
  int32_t fSubPlaylist = 0;
  std::string fStation;
  int32_t fHourOffset = 0;
  std::string fRegionMapping;
  bool fReset = false;
};

class TSubPlaylistContainerDBTemplateItem : public TBaseSubPlaylistDBTemplateItem,
                                            public virtual ISubPlaylistContainerDBTemplateItem {
  SKARVEL_CLASS(TSubPlaylistContainerDBTemplateItem, TBaseSubPlaylistDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseSubPlaylistDBTemplateItem::TBaseSubPlaylistDBTemplateItem;
  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& iValue) override { WriteField(fTitle, iValue); }
  std::string GetArtist() override { return ReadField(fArtist); }
  void SetArtist(const std::string& iValue) override { WriteField(fArtist, iValue); }
  TPlaylistItemType GetItemType() override { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { WriteFieldEx(fItemType, iValue, CHANGE_ALL); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 private:
  std::string fTitle, fArtist;
  TPlaylistItemType fItemType = pitUnknown;
};

class TNextFromSubPlaylistDBTemplateItem : public TBaseSubPlaylistDBTemplateItem,
                                           public virtual INextFromSubPlaylistDBTemplateItem {
  SKARVEL_CLASS(TNextFromSubPlaylistDBTemplateItem, TBaseSubPlaylistDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseSubPlaylistDBTemplateItem::TBaseSubPlaylistDBTemplateItem;
};

class TAllFromSubPlaylistDBTemplateItem : public TBaseSubPlaylistDBTemplateItem,
                                          public virtual IAllFromSubPlaylistDBTemplateItem {
  SKARVEL_CLASS(TAllFromSubPlaylistDBTemplateItem, TBaseSubPlaylistDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseSubPlaylistDBTemplateItem::TBaseSubPlaylistDBTemplateItem;
};

class TIncludeDBTemplateItem : public TBaseDBTemplateItem, public virtual IIncludeDBTemplateItem {
  SKARVEL_CLASS(TIncludeDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  std::string GetTemplateID() override { return ReadField(fTemplateID); }
  void SetTemplateID(const std::string& iValue) override { WriteField(fTemplateID, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 private:
  std::string fTemplateID;
};

class TRegionContainerDBTemplateItem : public TBaseDBTemplateItem, public virtual IRegionContainerDBTemplateItem {
  SKARVEL_CLASS(TRegionContainerDBTemplateItem, TBaseDBTemplateItem)
 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  int GetSubPlaylist(uint8_t iRegion) override;
  void SetSubPlaylist(uint8_t iRegion, int iValue) override;
  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& iValue) override { WriteField(fTitle, iValue); }
  std::string GetArtist() override { return ReadField(fArtist); }
  void SetArtist(const std::string& iValue) override { WriteField(fArtist, iValue); }
  TPlaylistItemType GetItemType() override { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { WriteField(fItemType, iValue); }
  TAutoFillMethod GetAutoFillMethod() override { return ReadField(fAutoFillMethod); }
  void SetAutoFillMethod(TAutoFillMethod iValue) override { WriteField(fAutoFillMethod, iValue); }
  std::string GetFiller() override { return ReadField(fFiller); }
  void SetFiller(const std::string& iValue) override { WriteField(fFiller, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 protected:
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

 private:
  std::string fTitle, fArtist;
  TPlaylistItemType fItemType = pitUnknown;
  TAutoFillMethod fAutoFillMethod = afmSilence;
  std::string fFiller;
  std::array<int32_t, DBTemplateRegionCount + 1> fSubPlaylists{};  // index 0 unused
};

// The kinds as a module enters them into the factory for IDBTemplateItem, in
// the order the editors list them.
void DescribeDBTemplateItemClasses(TModuleDescription& d);

}  // namespace skarvel
