#pragma once
// A backend of the request language on a fresh test database, with an
// instance whose factory makes every item kind, on a virtual clock.
#include <map>
#include <memory>

#include "Classes/lists/StringsAdapter.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBBackend.h"
#include "DBTestDatabase.h"
#include "Playlist/ItemServiceDoubles.h"
#include "Playlist/ItemTools.h"

namespace skarvel {

class TDBTestInstance {
 public:
  TDBTestInstance() {
    RegisterPlaylistClasses(Instance.ItemsFactory());
    RegisterPlaylistItemClasses(Instance.ItemsFactory());
    Instance.ItemsFactory().MakeMultiPlaylist = [this] { return CreateInstanceObject<TMultiPlaylist>(Instance); };
  }
  // An item of the class, as the factory makes it.
  IPlaylistItemPtr NewItem(const std::string& iClassID) {
    for (const auto& c : Instance.GetFactory().GetClasses(IPlaylistItem::IID))
      if (c->GetClassID() == iClassID) return std::dynamic_pointer_cast<IPlaylistItem>(c->CreateInstance(Instance));
    ADD_FAILURE() << "no class " << iClassID;
    return nullptr;
  }

  std::shared_ptr<TVirtualClock> Clock = std::make_shared<TVirtualClock>(test::At(9, 0));
  TClockScope Scope{Clock};
  test::TItemsTestInstance Instance;
};

inline TDBRequest MakeDBRequest(const std::string& iMethod, const std::string& iDocument, const std::string& iStation,
                                const std::vector<std::string>& iParameters, IPersistentStoragePtr iUpload) {
  TDBRequest request;
  request.Method = iMethod;
  request.Document = iDocument;
  request.Station = iStation;
  if (!iParameters.empty()) {
    request.Parameters = TStringsAdapter::Create();
    for (const auto& p : iParameters) request.Parameters->Add(p);
  }
  request.UploadDocument = std::move(iUpload);
  return request;
}

}  // namespace skarvel
