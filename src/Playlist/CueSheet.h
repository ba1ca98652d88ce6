#pragma once
// Reading track markers from cue sheets and from the tab-separated marker
// lists of an outside audio editor. Writing cue sheets is the
// multi-playlist's (CreateCueSheet).
#include <cstdint>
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

// A title or performer between the quotes of a cue sheet line: a double quote
// and a backslash get a backslash before them, so the line's quotes stay
// unambiguous. The reader undoes it (a backslash before anything else stays).
std::string EscapeCueSheetText(const std::string& iText);
std::string UnescapeCueSheetText(const std::string& iText);
// The type word of a FILE line: the extension in upper case without the dot,
// "WAVE" for ".wav", empty without an extension.
std::string CueSheetFileType(const std::string& iFilename);
// An INDEX time: whole minutes (not reduced to hours), seconds, and frames of
// 1/75 s truncated; a negative time counts as 0.
std::string FormatCueSheetIndex(int64_t iMilliseconds);

}  // namespace skarvel
