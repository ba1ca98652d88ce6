#pragma once
// What the codec fuzz runs share: streams of valid frames spoiled at a few
// random places, and a stream fed to a reader in random chunks, the way a
// line or socket cuts it, with a check after every chunk.
#include <random>
#include <string>
#include <vector>

namespace skarvel::test {

// Up to three random places changed, cut (one to three bytes) or given an
// extra byte; an emptied stream becomes iIfEmpty.
inline void MutateStream(std::mt19937& ioRandom, std::string& ioStream, const std::string& iIfEmpty) {
  for (int m = 0, count = static_cast<int>(ioRandom() % 4); m < count && !ioStream.empty(); ++m) {
    const size_t at = ioRandom() % ioStream.size();
    switch (ioRandom() % 3) {
      case 0:
        ioStream[at] = static_cast<char>(ioRandom());
        break;
      case 1:
        ioStream.erase(at, 1 + ioRandom() % 3);
        break;
      default:
        ioStream.insert(at, 1, static_cast<char>(ioRandom()));
        break;
    }
  }
  if (ioStream.empty()) ioStream = iIfEmpty;
}

// Feeds iStream to iReader.Feed in chunks of 1..iMaxChunk bytes and returns
// everything the reader yielded, in order; iAfterChunk runs after each chunk.
template <class Reader, class AfterChunk>
auto FeedInRandomChunks(std::mt19937& ioRandom, Reader& ioReader, const std::string& iStream, size_t iMaxChunk,
                        AfterChunk iAfterChunk) {
  decltype(ioReader.Feed(iStream)) all;
  for (size_t at = 0; at < iStream.size();) {
    const size_t size = 1 + ioRandom() % iMaxChunk;
    auto part = ioReader.Feed(iStream.substr(at, size));
    all.insert(all.end(), part.begin(), part.end());
    iAfterChunk();
    at += size;
  }
  return all;
}

}  // namespace skarvel::test
