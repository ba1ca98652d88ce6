#pragma once
// The instance's configured databases. Lookups from playback threads go to a
// copy of the list under a lock of its own, so that they never wait for a
// connection pass or an update of the list.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

class TDatabaseList : public TConfigObjectList, public virtual IDatabaseList {
  SKARVEL_CLASS(TDatabaseList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("Databases")
        .ListGUIDs(IDatabaseList::IID, IDatabase::IID)
        .ItemChangeMessages(MSG_DATABASE_CHANGE, MSG_LIST_ITEMCHANGE);
  }
  explicit TDatabaseList(IInstanceData& iInstance, bool iOwnsObjects = false)
      : TConfigObjectList(iInstance, iOwnsObjects) {}

  IDatabasePtr GetItem(int iIndex) override;
  void ConnectAllSync() override;
  IDatabasePtr FindByUniqueID(const std::string& iUniqueID) override;
  IDatabasePtr FindByUniqueIDCached(const std::string& iUniqueID, bool iUseDefault,
                                    const IDatabasePtr& iExcept) override;

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoUpdate() override;

private:
  std::mutex fCacheMutex;
  std::vector<IDatabasePtr> fCache;
};

}  // namespace skarvel
