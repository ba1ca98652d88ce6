#pragma once
// Reading track markers from cue sheets and from the tab-separated marker
// lists of an outside audio editor. Writing cue sheets is the
// multi-playlist's (CreateCueSheet).
#include <string>
#include <vector>

#include "Playlist/CueDataInterfaces.h"

namespace skarvel {

class IInstanceData;

// The track markers of a cue sheet's lines, in file order. Lines before the
// first audio track and lines of no known form are ignored; an index time
// out of range raises an error naming the line.
std::vector<ICueDataItemPtr> ParseCueSheet(IInstanceData& iInstance, const std::vector<std::string>& iLines);
// The markers of a marker list ("Name" header, name and time separated by a
// tab). "Invalid file content" without the header; a time out of range
// raises an error naming the line.
std::vector<ICueDataItemPtr> ParseMarkerList(IInstanceData& iInstance, const std::vector<std::string>& iLines);

}  // namespace skarvel
