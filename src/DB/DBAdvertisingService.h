#pragma once
// What the generator and the database manager need of the advertising
// module: the content of one advertising block of an hour slot, and the
// blocks an hour lacks put into it. The module registers the service with
// the instance; without it advertising template items produce nothing.
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/Interface.h"
#include "DB/DBTemplate.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class TDBAccess;

// Block number, hour slot -> the block's playlist.
using TDBAdBlockSource = std::function<IPlaylistPtr(int, TDateTime)>;

class IDBAdvertisingService : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{64BB6F38-E672-4B93-AC26-6300B75F0FF2}"_guid;
  // One scheduler for a generator run; its log lines go to iLog.
  virtual TDBAdBlockSource CreateAdBlockSource(const std::shared_ptr<TDBAccess>& iAccess, const std::string& iStation,
                                               std::function<void(const std::string&)> iLog) = 0;
  // Puts the container of every block of the slot that the playlist lacks
  // at the block's projected time; a block configured without container
  // refuses the whole insertion (EMessage) before anything changed.
  virtual void InsertAdvertising(const IPlaylistPtr& iPlaylist, const std::shared_ptr<TDBAccess>& iAccess,
                                 TDateTime iSlot, const std::string& iStation) = 0;
};
using IDBAdvertisingServicePtr = std::shared_ptr<IDBAdvertisingService>;

// The hour template item that stands for one numbered advertising block; the
// advertising module registers its class ("Advertising").
class IAdvertisingDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr TGUID IID = "{D45E80D8-7B3C-44D1-9819-952AF1100D8A}"_guid;
  virtual int GetBlock() = 0;  // 1-based
  virtual void SetBlock(int iValue) = 0;
};

}  // namespace skarvel
