#include "modules/DBAdvertising/DBAdvertisingModule.h"

#include "Classes/interfaces/InstanceServices.h"
#include "DB/DBAdvertisingService.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"

namespace skarvel {
namespace {

class TDBAdvertisingServiceImpl : public IDBAdvertisingService {
 public:
  explicit TDBAdvertisingServiceImpl(IInstanceData& iInstance) : fInstance(iInstance) {}
  TDBAdBlockSource CreateAdBlockSource(const std::shared_ptr<TDBAccess>& iAccess, const std::string& iStation,
                                       std::function<void(const std::string&)> iLog) override {
    auto scheduler = std::make_shared<TDBAdvertisingScheduler>(fInstance, iStation, iAccess);
    scheduler->SetOnLog(std::move(iLog));
    return [scheduler](int iBlock, TDateTime iSlot) { return scheduler->GetAdBlock(iBlock, iSlot); };
  }

 private:
  IInstanceData& fInstance;
};

}  // namespace

void TDBAdvertisingModule::Initialize() {
  Instance().GetServices().RegisterService<IDBAdvertisingService>(
      std::make_shared<TDBAdvertisingServiceImpl>(Instance()));
}

void TDBAdvertisingModule::Finalize() { Instance().GetServices().RemoveService(IDBAdvertisingService::IID); }

}  // namespace skarvel
