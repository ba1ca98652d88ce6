#include "Playlist/RecycleBin.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

TRecycleBinPlaylist::TRecycleBinPlaylist(IInstanceData& iInstance, bool iOwnsObjects)
    : TPlaylist(iInstance, iOwnsObjects) {
  if (auto config = iInstance.GetConfig()) fMaxSize = config->ReadInteger("Skarvel", "Options", "RecycleBinSize", 100);
}

void TRecycleBinPlaylist::DoUpdate() {
  if (IsDeleting()) return;
  TPlaylist::DoUpdate();
  // Items come in at the front: the oldest are at the end.
  if (fMaxSize > 0 && DoGetCount() > fMaxSize) DeleteRange(fMaxSize, DoGetCount() - 1);
}

}  // namespace skarvel
