#pragma once
// The album-art service the GUI's core module hands out: the picture of an
// audio file from a picture file beside it, from the cache "AlbumArt.db" in
// the root folder, or from the file's tags, which it then caches. No cache
// error reaches the caller: it is logged and answered with "none".
#include <memory>
#include <string>

#include "Classes/interfaces/AlbumArtService.h"

namespace skarvel {

class IInstanceData;
class ISQLConnection;

class TAlbumArtService final : public IAlbumArtService {
public:
  // Drops the entries nobody read for 30 days.
  explicit TAlbumArtService(IInstanceData& iInstance);

  bool ExtractArtwork(const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData) override;

private:
  // A connection on the cache file, its tables created when missing.
  std::shared_ptr<ISQLConnection> Open();
  void Warn(const std::string& iText);

  IInstanceData& fInstance;
};

}  // namespace skarvel
