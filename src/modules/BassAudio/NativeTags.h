#pragma once
// What a file's own tags hold, collected once per file (MetadataHandler.cpp
// fills it through TagLib and a few block readers of our own), and the
// mapping of it onto a file item: which field goes where, under which import
// option, and which kind of tag wins over which.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Classes/core/Enums.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class TMetadataTarget;

// The kinds of tag data found in a file.
enum TTagDataType {
  tdtNone,
  tdtID3v1,
  tdtID3v2,
  tdtAPE,
  tdtDigas,
  tdtOgg,
  tdtMP4,
  tdtWMA,
  tdtRiffDisp,
  tdtRiffInfo,
  tdtBEXT,
  tdtRadiohost
};
SKARVEL_DESCRIBE_ENUM(TTagDataType, "tdt", (tdtNone), (tdtID3v1), (tdtID3v2), (tdtAPE), (tdtDigas), (tdtOgg), (tdtMP4),
                      (tdtWMA), (tdtRiffDisp), (tdtRiffInfo), (tdtBEXT), (tdtRadiohost))
using TTagDataTypes = TSet<TTagDataType>;

// The container a file was recognised as; it decides which tags are looked at.
enum TAudioContainer { acUnknown, acMPEG, acAIFF, acWAV, acOggVorbis, acFLAC, acMP4, acWMA, acAPE };

// How GetTagData renders a frame.
enum TID3v2FrameKind { fkText, fkNumber, fkList, fkContent, fkTerms, fkTimestamp, fkURL, fkUserURL, fkPicture, fkOther };

// One ID3v2 frame, as far as the import and the tag lookup use it.
struct TID3v2Frame {
  std::string ID;           // "TIT2", "TXXX", "COMM", ...
  TID3v2FrameKind Kind = fkOther;
  std::string ClassName;    // the reader's own name of the frame kind, for "unsupported" texts
  std::string Description;  // user text and URL frames, comments, lyrics
  std::vector<std::string> Texts;  // text entries; the text of content and terms frames; the URL
  uint32_t Number = 0;             // play counter; the popularimeter's rating
  int PictureType = -1;
  std::string MimeType;
  TBytes Picture;
};

// The marker of a Digas block: a frame number and its kind (1..4).
struct TDigasMarker {
  uint32_t Frame = 0;
  uint16_t Type = 0;
};

// Tick counts of a Radiohost trailer's head, 50 ms each, counted from 1.
struct TRadiohostHead {
  int32_t CutStart = 0, CutEnd = 0, FadeIn = 0, FadeOut = 0, Overlap = 0;
};

struct TCollectedTags {
  TAudioContainer Container = acUnknown;
  TTagDataTypes Types;
  // Name=value fields of APE, Vorbis, MP4, WMA and RIFF INFO tags, in file order.
  std::vector<std::pair<std::string, std::string>> Lines;
  struct {
    std::string Title, Artist, Album, Year, Comment;
  } ID3v1;
  std::vector<TID3v2Frame> ID3v2;
  std::string RiffDisp;
  std::string BextDescription, BextOriginator;
  std::vector<TDigasMarker> Digas;
  double DigasFrameLength = 0;  // seconds
  TRadiohostHead RadiohostHead;
  double RadiohostIntro = 0;  // seconds
  // The first embedded picture of MP4, FLAC and WMA files (ID3v2 pictures are frames).
  std::string PictureMimeType;
  TBytes Picture;
};

// Maps what the tags hold onto the item, in the fixed order of the tag
// kinds; fills only what is still wanted and removes what it supplied.
void ApplyNativeTags(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioWantedParts,
                     TCuePositionTypes& ioWantedCueMarkers);

// Sets the amplification from ReplayGain fields (name=value); true when it did.
bool ApplyReplayGain(const std::vector<std::pair<std::string, std::string>>& iLines, TMetadataTarget& iTarget);

// A gain text such as "-7.10 dB", "+3" or "1,5dB"; false when it is no number.
bool ParseGainValue(const std::string& iText, double& oValue);

// The value of one tag field as the tag lookup gives it (see GetTagData).
std::string LookupTagData(const TCollectedTags& iTags, const std::string& iTag);

// An ID3v2 content type ("(17)Rock", "17", "Rock") with genre numbers decoded.
std::string DecodeID3v2Genre(const std::string& iEntry);

}  // namespace skarvel
