#pragma once
// A playlist file cut short, as a program stopped while writing it leaves it:
// the list saved whole, then written again without the end of its last item.
#include <fstream>
#include <iterator>
#include <string>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel::test {

// Saves iList to iWholeFile and writes its cut copy to iCutFile; a list of n
// items keeps the first n - 1 whole in the cut copy.
inline void WriteCutPlaylistFile(const IPlaylistPtr& iList, const std::string& iWholeFile, const std::string& iCutFile) {
  iList->SaveToFile(iWholeFile);
  std::string text;
  {
    std::ifstream in(iWholeFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(iCutFile, std::ios::binary | std::ios::trunc) << text.substr(0, text.rfind("</Playlist>") - 3);
}

}  // namespace skarvel::test
