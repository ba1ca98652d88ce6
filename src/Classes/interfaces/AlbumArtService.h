#pragma once
// The album-art cache of the core GUI module as other modules and scripts
// reach it: the module implements IAlbumArtServiceProvider and is found in
// the module list by that interface.
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"

namespace skarvel {

class IAlbumArtService : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5C2B7E14-8A3D-4F61-9E07-B41D6C2A8F93}"_guid;
  // The picture embedded in the audio file and its MIME type; false when it has none.
  virtual bool ExtractArtwork(const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData) = 0;
};
using IAlbumArtServicePtr = std::shared_ptr<IAlbumArtService>;

class IAlbumArtServiceProvider : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A8E0F3C6-2B91-4D7A-8C54-0E6F19B3D27A}"_guid;
  virtual IAlbumArtServicePtr GetAlbumArtService() = 0;
};
using IAlbumArtServiceProviderPtr = std::shared_ptr<IAlbumArtServiceProvider>;

SKARVEL_REGISTER_INTERFACE(IAlbumArtService);
SKARVEL_REGISTER_INTERFACE(IAlbumArtServiceProvider);

}  // namespace skarvel
