/*
 * Gets the playlist factory by casting the instance's own factory, and raises EIntfCastError when
 * the cast fails.
 */
#include "Playlist/ToolServices.h"

#include "Classes/FactoryInterface.h"

namespace skarvel {

IPlaylistFactory& GetPlaylistFactory(IInstanceData& iInstance) {
  auto* factory = dynamic_cast<IPlaylistFactory*>(&iInstance.GetFactory());
  if (!factory) throw EIntfCastError("Interface not supported");
  return *factory;
}

}  // namespace skarvel
