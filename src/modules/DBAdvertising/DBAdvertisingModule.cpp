#include "modules/DBAdvertising/DBAdvertisingModule.h"

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "DB/DBAdvertisingService.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"

namespace skarvel {
namespace {

class TDBAdvertisingServiceImpl : public IDBAdvertisingService, public IDBAdvertisingUpdate {
 public:
  explicit TDBAdvertisingServiceImpl(IInstanceData& iInstance) : fInstance(iInstance) {}
  TDBAdBlockSource CreateAdBlockSource(const std::shared_ptr<TDBAccess>& iAccess, const std::string& iStation,
                                       std::function<void(const std::string&)> iLog) override {
    auto scheduler = std::make_shared<TDBAdvertisingScheduler>(fInstance, iStation, iAccess);
    scheduler->SetOnLog(std::move(iLog));
    return [scheduler](int iBlock, TDateTime iSlot) { return scheduler->GetAdBlock(iBlock, iSlot); };
  }
  void InsertAdvertising(const IPlaylistPtr& iPlaylist, const std::shared_ptr<TDBAccess>& iAccess, TDateTime iSlot,
                         const std::string& iStation) override {
    skarvel::InsertAdvertising(fInstance, iPlaylist, iAccess, iSlot, iStation);
  }
  TDBAdvertisingUpdateResult UpdateAdvertising(const IPlaylistPtr& iPlaylist) override {
    return UpdateAdvertisingWithProgress(iPlaylist, nullptr);
  }
  TDBAdvertisingUpdateResult UpdateAdvertisingWithProgress(const IPlaylistPtr& iPlaylist,
                                                           const IProgressIndicatorPtr& iProgress) override {
    TAdUpdateResult result = skarvel::UpdateAdvertising(fInstance, iPlaylist, iProgress);
    return {result.Inspected, result.Changed, std::move(result.Messages)};
  }

 private:
  IInstanceData& fInstance;
};

}  // namespace

void TDBAdvertisingModule::Initialize() {
  auto service = std::make_shared<TDBAdvertisingServiceImpl>(Instance());
  Instance().GetServices().RegisterService<IDBAdvertisingService>(service);
  // The database actions, below the database core, reach the update through this one.
  Instance().GetServices().RegisterService<IDBAdvertisingUpdate>(service);
}

void TDBAdvertisingModule::Finalize() {
  Instance().GetServices().RemoveService(IDBAdvertisingUpdate::IID);
  Instance().GetServices().RemoveService(IDBAdvertisingService::IID);
}

}  // namespace skarvel
