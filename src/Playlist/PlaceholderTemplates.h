#pragma once
// The placeholder template language of user-configured texts: "%", an
// optional "^" (upper case), one code character and an optional parameter in
// braces ("%Y%M%D", "%^b", "%${3}", "%T{hh:nn+30}"). In the variant for the
// following items, "+" signs after the "%" address the items that follow.
//
// Values are never scanned again, unknown codes give an empty text, and a
// "%" that starts no placeholder stays as it is. Nothing here keeps state.
#include <cstdint>
#include <string>

#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

class IInstanceData;

// What the placeholders describe.
struct TExpandVariablesContext {
  TDateTime CurrentTime = -1;  // -1: the instance's corrected clock at each placeholder
  double ActualDuration = 0;   // seconds the item has played
  TDateTime StartTime = 0;
  std::string UniqueID;
  int32_t Index = 0;
  std::string CurrentTitle;
  uint8_t Region = 0;

  static TExpandVariablesContext FromLoggingEvent(const TLoggingEvent& iEvent);
};

// The value of one placeholder; iCode is one character, iParameter empty when absent.
std::string ExpandVariable(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                           const IPlaylistItemPtr& iItem, const std::string& iCode, const std::string& iParameter);
std::string ExpandVariablesEx(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                              const IPlaylistItemPtr& iItem, const std::string& iText);
std::string ExpandVariables(IInstanceData& iInstance, const std::string& iText);
std::string ExpandVariablesWithContext(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                                       const std::string& iText);
std::string ExpandItemVariables(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const std::string& iText);
// n "+" signs address entry n of iList (which may be empty): "%a - %b, next: %+a - %+b".
std::string ExpandNextItemsVariables(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                                     const IPlaylistPtr& iList, const std::string& iText);
// A new playlist: iItem, then the entries of those types that follow it in
// the first playback control's upcoming items, with their expected start times.
IPlaylistPtr CreateNextItemsPlaylist(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                     const TPlaylistItemTypes& iTypes);

// Upper case of a UTF-8 text by the process's character locale.
std::string UpperCaseText(const std::string& iText);

}  // namespace skarvel
