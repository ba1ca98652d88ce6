#pragma once
// The album-art service as the tests stand it in: it writes down every file
// it is asked for and answers with the picture the test's Picture gives (no
// Picture: no file has one).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/AlbumArtService.h"

namespace skarvel::test {

class TFakeAlbumArt : public IAlbumArtService {
public:
  // Fills the MIME type and the bytes of iFilename's picture; false when it has none.
  using TPicture = std::function<bool(const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData)>;

  TFakeAlbumArt() = default;
  explicit TFakeAlbumArt(TPicture iPicture) : Picture(std::move(iPicture)) {}

  bool ExtractArtwork(const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fAsked.push_back(iFilename);
    }
    return Picture && Picture(iFilename, oMimeType, oData);
  }
  // The files asked for, in order.
  std::vector<std::string> AskedFor() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fAsked;
  }

  // What it answers with, given at construction.
  const TPicture Picture;

private:
  std::mutex fMutex;
  std::vector<std::string> fAsked;
};

}  // namespace skarvel::test
