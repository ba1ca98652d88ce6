#pragma once
// TAdContainerPlaylistItem: a container holding one advertising block, with
// the database, station, slot and block it was scheduled for. It plays in
// failsafe mode: a spot that cannot be opened is left out, not the block.
// TAdContainerFields holds what it shares with the advertising region container.
#include "Playlist/ContainerPlaylistItem.h"

namespace skarvel {

// The block identity on top of a container class; TInterface is the
// container's advertising interface (IAdContainer and the region mapping).
template <class TBase, class TInterface>
class TAdContainerFields : public TBase, public virtual TInterface {
 public:
  using TBase::TBase;

  std::string GetAdDatabase() override { return this->ReadField(fAdDatabase); }
  void SetAdDatabase(const std::string& iValue) override { this->WriteField(fAdDatabase, iValue); }
  std::string GetAdStation() override { return this->ReadField(fAdStation); }
  void SetAdStation(const std::string& iValue) override { this->WriteField(fAdStation, iValue); }
  TDateTime GetAdSlot() override { return this->ReadField(fAdSlot); }
  void SetAdSlot(TDateTime iValue) override { this->WriteField(fAdSlot, iValue); }
  int GetAdBlock() override { return this->ReadField(fAdBlock); }
  void SetAdBlock(int iValue) override { this->WriteField(fAdBlock, iValue); }
  std::string GetRegionMapping() override { return this->ReadField(fRegionMapping); }
  void SetRegionMapping(const std::string& iValue) override { this->WriteField(fRegionMapping, iValue); }

 protected:
  // All are attributes of the item's element.
  template <class T>
  static void DeclareAdFields(TClassDescription& d) {
    TFieldDeclarer<T> f(d);
    f.String("AdDatabase", &T::fAdDatabase).XMLAttribute();
    f.String("AdStation", &T::fAdStation).XMLAttribute();
    f.DateTime("AdSlot", &T::fAdSlot).XMLAttribute();
    f.Integer("AdBlock", &T::fAdBlock).XMLAttribute();
    f.String("RegionMapping", &T::fRegionMapping).XMLAttribute();
  }
  void AfterClassConfig(const TClassConfig& iConfig) override {
    TBase::AfterClassConfig(iConfig);
    this->fTitle = "Advertising";
    this->fItemType = pitAdvertising;
    this->fOptions.Include(pioFailsafeContainerPlayback);
  }

  std::string fAdDatabase;
  std::string fAdStation;
  TDateTime fAdSlot = 0;
  int32_t fAdBlock = 0;
  std::string fRegionMapping;
};

class TAdContainerPlaylistItem : public TAdContainerFields<TContainerPlaylistItem, IAdContainerPlaylistItem> {
  SKARVEL_CLASS(TAdContainerPlaylistItem, TContainerPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TAdContainerFields<TContainerPlaylistItem, IAdContainerPlaylistItem>::TAdContainerFields;
};

}  // namespace skarvel
