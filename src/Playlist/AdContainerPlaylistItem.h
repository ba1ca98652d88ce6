#pragma once
// TAdContainerPlaylistItem: a container holding one advertising block, with
// the database, station, slot and block it was scheduled for. It plays in
// failsafe mode: a spot that cannot be opened is left out, not the block.
#include "Playlist/ContainerPlaylistItem.h"

namespace skarvel {

class TAdContainerPlaylistItem : public TContainerPlaylistItem, public virtual IAdContainerPlaylistItem {
  SKARVEL_CLASS(TAdContainerPlaylistItem, TContainerPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TContainerPlaylistItem::TContainerPlaylistItem;

  std::string GetAdDatabase() override { return ReadField(fAdDatabase); }
  void SetAdDatabase(const std::string& iValue) override { WriteField(fAdDatabase, iValue); }
  std::string GetAdStation() override { return ReadField(fAdStation); }
  void SetAdStation(const std::string& iValue) override { WriteField(fAdStation, iValue); }
  TDateTime GetAdSlot() override { return ReadField(fAdSlot); }
  void SetAdSlot(TDateTime iValue) override { WriteField(fAdSlot, iValue); }
  int GetAdBlock() override { return ReadField(fAdBlock); }
  void SetAdBlock(int iValue) override { WriteField(fAdBlock, iValue); }
  std::string GetRegionMapping() override { return ReadField(fRegionMapping); }
  void SetRegionMapping(const std::string& iValue) override { WriteField(fRegionMapping, iValue); }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;

  std::string fAdDatabase;
  std::string fAdStation;
  TDateTime fAdSlot = 0;
  int32_t fAdBlock = 0;
  std::string fRegionMapping;
};

}  // namespace skarvel
