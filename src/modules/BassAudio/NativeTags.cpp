/*
 * Turns tag data already collected from an audio file into the title, artist, comment, attributes,
 * gain and cue markers of a playlist item. ApplyNativeTags runs one reader per tag format present,
 * in a fixed order that is also the order of precedence: a reader that takes a part removes it
 * from the set passed along, and later readers leave that part alone. Cue markers have a set of
 * their own, handed on beside it. Formats made of names and values share one list of lines, so the
 * type flags decide how it is read. LookupTagData stands apart: it answers a query for one tag and
 * changes nothing.
 */
#include "modules/BassAudio/NativeTags.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"
#include "modules/BassAudio/MetadataTarget.h"

namespace skarvel {

namespace {

using TNativeTagLines = std::vector<std::pair<std::string, std::string>>;

// The position in the table is the genre's number, counted from 0, so 17 is "Rock". Inserting or
// reordering entries would rename the genres of existing files.
const char* const kNativeTagsGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
    "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
    "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock"};

// A text too short for the range is false, so callers may test any position without checking the
// length first. Only ASCII digits count, whatever the locale.
bool NativeTagsIsDigits(const std::string& iText, size_t iFrom, size_t iCount) {
  if (iText.size() < iFrom + iCount) return false;
  return std::all_of(iText.begin() + static_cast<std::ptrdiff_t>(iFrom),
                     iText.begin() + static_cast<std::ptrdiff_t>(iFrom + iCount),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The first group of four digits in the text; npos when there is none.
size_t NativeTagsFindYear(const std::string& iText) {
  // The bound is written as i + 4 <= size because size - 4 would wrap around for texts shorter
  // than four characters.
  for (size_t i = 0; i + 4 <= iText.size(); ++i)
    if (NativeTagsIsDigits(iText, i, 4)) return i;
  return std::string::npos;
}

// The first line of that name, letter case ignored.
const std::string* NativeTagsLine(const TNativeTagLines& iLines, const std::string& iName) {
  for (const auto& [name, value] : iLines)
    if (SameTextASCII(name, iName)) return &value;
  return nullptr;
}

// A missing line and a line with an empty value look the same here. A caller that must tell them
// apart uses NativeTagsLine and tests for null.
std::string NativeTagsValue(const TNativeTagLines& iLines, const std::string& iName) {
  const std::string* value = NativeTagsLine(iLines, iName);
  return value ? *value : std::string();
}

// The pointer leads into iTags and is valid only as long as its frame list is unchanged. IDs are
// compared exactly, letter case included.
const TID3v2Frame* ID3v2FirstFrame(const TCollectedTags& iTags, const std::string& iID) {
  for (const TID3v2Frame& frame : iTags.ID3v2)
    if (frame.ID == iID) return &frame;
  return nullptr;
}

// Gives an empty text both when the frame is missing and when it holds no texts, so front() is
// never called on an empty list.
std::string ID3v2FirstText(const TCollectedTags& iTags, const std::string& iID) {
  const TID3v2Frame* frame = ID3v2FirstFrame(iTags, iID);
  return frame && !frame->Texts.empty() ? frame->Texts.front() : std::string();
}

std::vector<std::string> ID3v2FrameTexts(const TCollectedTags& iTags, const std::string& iID) {
  const TID3v2Frame* frame = ID3v2FirstFrame(iTags, iID);
  return frame ? frame->Texts : std::vector<std::string>{};
}

// Maps the rating number to one to five, with 0 meaning no rating and giving an empty text. The
// steps are 1 to 31, 32 to 95, 96 to 159, 160 to 223 and 224 upwards: 128 becomes "3" and 224
// becomes "5".
std::string ID3v2RatingText(uint32_t iRating) {
  if (iRating == 0) return "";
  if (iRating < 32) return "1";
  if (iRating < 96) return "2";
  if (iRating < 160) return "3";
  if (iRating < 224) return "4";
  return "5";
}

// "sta=1.5&int=12,3&..." of a MusicIP frame.
void ApplyMusicIPMarkers(const std::string& iValue, TMetadataTarget& iTarget, TCuePositionTypes& ioWanted) {
  std::map<std::string, double> values;
  size_t start = 0;
  bool any = false;
  // The <= lets the last piece be handled like the others: end is then the text's size, and start
  // = end + 1 steps past it and ends the loop. An empty text takes one round and finds nothing.
  while (start <= iValue.size()) {
    size_t end = iValue.find('&', start);
    if (end == std::string::npos) end = iValue.size();
    const std::string pair = iValue.substr(start, end - start);
    if (!pair.empty()) {
      any = true;
      // The name is cut at the first '='. If a name comes twice, its later value replaces the
      // earlier one.
      const size_t eq = pair.find('=');
      if (eq != std::string::npos) values[pair.substr(0, eq)] = SecondsText(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  // A text without any piece returns before the item is touched, and the wanted markers stay as
  // they were.
  if (!any) return;
  // A name that is absent reads as 0, and the six positions below are set with it all the same,
  // replacing what earlier frames had put there.
  auto value = [&](const char* iName) { return values.count(iName) ? values[iName] : 0.0; };
  IFilePlaylistItem& item = iTarget.Item();
  item.SetCuePosition(ptCueIn, value("sta"));
  item.SetCuePosition(ptRamp1, value("int"));
  item.SetCuePosition(ptHookIn, value("hin"));
  item.SetCuePosition(ptHookOut, value("hou"));
  item.SetCuePosition(ptStartNext, value("xta"));
  item.SetCuePosition(ptCueOut, value("end"));
  // "fin" is a length counted from the cue-in, so the cue-in has to be set first: "sta=1.5&fin=2"
  // puts the fade-in at 3.5. "fou" is likewise counted from the start of the next item, and is
  // dropped when that position is not above 0.
  if (value("fin") > 0) item.SetCuePosition(ptFadeIn, item.GetCuePosition(ptCueIn) + value("fin"));
  if (value("fou") > 0 && item.GetCuePosition(ptStartNext) > 0)
    item.SetCuePosition(ptFadeOut, item.GetCuePosition(ptStartNext) + value("fou"));
  // These markers are taken as a complete set. Emptying the wanted ones hands the readers that
  // follow an empty set.
  ioWanted = {};
}

// General, comment and attributes count as taken once they are handled here, even if the frames
// for them were missing. Normalization is the exception and stays open until a gain has really
// been found.
void ApplyID3v2(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts,
                TCuePositionTypes& ioMarkers) {
  IFilePlaylistItem& item = iTarget.Item();
  if (ioParts.Contains(mpGeneral)) {
    const std::vector<std::string> artists = ID3v2FrameTexts(iTags, "TPE1");
    if (!artists.empty()) {
      std::string artist = iTarget.ApplyTextOptions(artists.front());
      // The text options are applied to each artist before joining, so they do not see the ", "
      // that is put between the names.
      for (size_t i = 1; i < artists.size(); ++i) artist += ", " + iTarget.ApplyTextOptions(artists[i]);
      item.SetArtist(artist);
    }
    const std::string title = ID3v2FirstText(iTags, "TIT2");
    if (!title.empty()) item.SetTitle(iTarget.ApplyTextOptions(title));
    ioParts.Exclude(mpGeneral);
  }
  if (ioParts.Contains(mpComment) && iTarget.HasOption(fioImportComment)) {
    // Only the first COMM frame is considered, and it gives the comment only if it has no
    // description. The comment part is closed either way.
    if (const TID3v2Frame* comment = ID3v2FirstFrame(iTags, "COMM"))
      if (comment->Description.empty() && !comment->Texts.empty())
        item.SetComment(iTarget.ApplyTextOptions(comment->Texts.front()));
    ioParts.Exclude(mpComment);
  }
  if (ioParts.Contains(mpAttributes) && iTarget.HasOption(fioImportTags)) {
    iTarget.SetAttribute("Album", ID3v2FirstText(iTags, "TALB"));
    // The cast cuts off the fraction: "128.7" becomes 128. A text that is not a number gives 0.
    iTarget.AddIntegerAttribute("BPM", static_cast<int64_t>(StrToFloatDotDef(ID3v2FirstText(iTags, "TBPM"), 0)));
    iTarget.SetListAttribute("Composer", ID3v2FrameTexts(iTags, "TCOM"));
    iTarget.SetAttribute("Copyright", ID3v2FirstText(iTags, "TCOP"));
    iTarget.SetListAttribute("Language", ID3v2FrameTexts(iTags, "TLAN"));
    iTarget.SetAttribute("Publisher", ID3v2FirstText(iTags, "TPUB"));
    int32_t year = 0;
    TryStrToInt32(ID3v2FirstText(iTags, "TYER"), year);
    // TDRC is asked only when TYER gave no year. It may hold a full date, of which the first four
    // characters are used: "2004-05-01" gives 2004. The digit test comes first so that std::stoi
    // cannot throw.
    if (year == 0) {
      const std::string recorded = ID3v2FirstText(iTags, "TDRC");
      if (NativeTagsIsDigits(recorded, 0, 4)) year = std::stoi(recorded.substr(0, 4));
    }
    iTarget.AddIntegerAttribute("Year", year);
    iTarget.SetAttribute("Track", ID3v2FirstText(iTags, "TRCK"));
    iTarget.SetAttribute("ISRC", ID3v2FirstText(iTags, "TSRC"));
    const std::vector<std::string> genres = ID3v2FrameTexts(iTags, "TCON");
    if (!genres.empty()) {
      std::string genre;
      // Each entry is decoded by itself and the names are then joined, so the entries "17" and "8"
      // give "Rock, Jazz".
      for (size_t i = 0; i < genres.size(); ++i) genre += (i ? ", " : "") + DecodeID3v2Genre(genres[i]);
      iTarget.SetAttribute("Genre", genre);
    }
    iTarget.SetAttribute("Album Artist", ID3v2FirstText(iTags, "TPE2"));
    iTarget.SetListAttribute("Lyricist", ID3v2FrameTexts(iTags, "TEXT"));
    iTarget.SetAttribute("Mix Artist", ID3v2FirstText(iTags, "TPE4"));
    if (const TID3v2Frame* popularity = ID3v2FirstFrame(iTags, "POPM"))
      iTarget.SetAttribute("Rating", ID3v2RatingText(popularity->Number));
    ioParts.Exclude(mpAttributes);
  }
  if (ioParts.Contains(mpNormalization) && iTarget.HasOption(fioImportReplayGain)) {
    // The TXXX frames are rewritten as name and value lines, the form ApplyReplayGain also takes
    // from the other formats. When a description comes again, its later value replaces the earlier
    // one.
    TNativeTagLines lines;
    for (const TID3v2Frame& frame : iTags.ID3v2) {
      if (frame.ID != "TXXX") continue;
      const std::string value = frame.Texts.empty() ? std::string() : frame.Texts.front();
      auto same = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == frame.Description; });
      if (same != lines.end())
        same->second = value;
      else
        lines.emplace_back(frame.Description, value);
    }
    // Closed only when a gain was applied, so that a format read later can still supply one.
    if (ApplyReplayGain(lines, iTarget)) ioParts.Exclude(mpNormalization);
  }
  // "SEC TONE" and "NO FADE" may come in either order, so both are gathered in the loop and used
  // after it. Any value of "NO FADE" other than "0" switches it on, an empty one included.
  double secondaryTone = 0;
  bool noFade = false;
  for (const TID3v2Frame& frame : iTags.ID3v2) {
    if (frame.ID != "TXXX") continue;
    const std::string name = UpperCaseASCII(frame.Description);
    const std::string value = frame.Texts.empty() ? std::string() : frame.Texts.front();
    if (name == "INTRO")
      iTarget.SetWantedMarker(ioMarkers, ptRamp1, MillisecondsText(value));
    else if (name == "HOOK START")
      iTarget.SetWantedMarker(ioMarkers, ptHookIn, MillisecondsText(value));
    else if (name == "HOOK END")
      iTarget.SetWantedMarker(ioMarkers, ptHookOut, MillisecondsText(value));
    else if (name == "SEC TONE")
      secondaryTone = MillisecondsText(value);
    else if (name == "NO FADE")
      noFade = value != "0";
  }
  // The tone's length counts back from the end of the item: 5 seconds in an item of 200 give
  // position 195. "NO FADE" decides whether that starts the next item or begins the fade-out.
  if (secondaryTone > 0)
    iTarget.SetWantedMarker(ioMarkers, noFade ? ptStartNext : ptFadeOut, item.GetDuration() - secondaryTone);
  // Has to follow the loop above: ApplyMusicIPMarkers empties the set of wanted markers and writes
  // its positions straight into the item, so they replace those taken from the other TXXX frames.
  for (const TID3v2Frame& frame : iTags.ID3v2)
    if (frame.ID == "TXXX" && UpperCaseASCII(frame.Description) == "MUSICIP PUID" && !frame.Texts.empty())
      ApplyMusicIPMarkers(frame.Texts.front(), iTarget, ioMarkers);
}

// Next to an ID3v2 tag this changes nothing, since ApplyID3v2 has by then closed the same parts
// under the same options. When it does run, fields are passed on without a test for being empty,
// so an empty title replaces the item's title.
void ApplyID3v1(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts) {
  IFilePlaylistItem& item = iTarget.Item();
  if (ioParts.Contains(mpGeneral)) {
    item.SetArtist(iTags.ID3v1.Artist);
    item.SetTitle(iTags.ID3v1.Title);
    ioParts.Exclude(mpGeneral);
  }
  if (ioParts.Contains(mpComment) && iTarget.HasOption(fioImportComment)) {
    item.SetComment(iTags.ID3v1.Comment);
    ioParts.Exclude(mpComment);
  }
  if (ioParts.Contains(mpAttributes) && iTarget.HasOption(fioImportTags)) {
    iTarget.SetAttribute("Album", iTags.ID3v1.Album);
    iTarget.SetAttribute("Year", iTags.ID3v1.Year);
    ioParts.Exclude(mpAttributes);
  }
}

// Reads markers and the category only. It takes no metadata part, so artist, title and the rest
// stay open for the readers that follow.
void ApplyAPE(const TCollectedTags& iTags, TMetadataTarget& iTarget, TCuePositionTypes& ioMarkers) {
  IFilePlaylistItem& item = iTarget.Item();
  // Missing, zero and negative values all come out as 0, which the tests below take as no marker.
  auto positive = [&](const char* iName) { return std::max(0.0, MillisecondsText(NativeTagsValue(iTags.Lines, iName))); };
  // The cue-in goes first because the intro is a length counted from it: with the cue-in at 2
  // seconds, an intro of 10 puts the ramp at 12. The outro and segue are positions and are used as
  // they are.
  if (const double cue = positive("Cue"); cue > 0) iTarget.SetWantedMarker(ioMarkers, ptCueIn, cue);
  if (const double intro = positive("Intro"); intro > 0)
    iTarget.SetWantedMarker(ioMarkers, ptRamp1, item.GetCuePosition(ptCueIn) + intro);
  if (const double outro = positive("Outro"); outro > 0) iTarget.SetWantedMarker(ioMarkers, ptOutro, outro);
  if (const double segue = positive("Segue"); segue > 0) iTarget.SetWantedMarker(ioMarkers, ptFadeOut, segue);
  // Tests for the line and not for its text, so a category that is present but empty is written
  // too.
  if (const std::string* category = NativeTagsLine(iTags.Lines, "Category"))
    iTarget.SetAttributeExactly("Category", *category);
}

// YEAR/DATE of Vorbis comments and MP4 atoms; iAnywhere finds the year
// anywhere in the text, else only at its start.
void ApplyDateValue(TMetadataTarget& iTarget, const std::string& iValue, bool iAnywhere) {
  // A bare year sets only "Year". Anything longer goes whole into "Date" and also gives a year if
  // one is found: "2004-05-01" sets both, while "May 2004" gives its year only with iAnywhere.
  if (iValue.size() == 4 && NativeTagsIsDigits(iValue, 0, 4)) {
    iTarget.SetAttribute("Year", iValue);
    return;
  }
  const size_t at = iAnywhere ? NativeTagsFindYear(iValue) : (NativeTagsIsDigits(iValue, 0, 4) ? 0 : std::string::npos);
  if (at != std::string::npos) iTarget.SetAttribute("Year", iValue.substr(at, 4));
  iTarget.SetAttribute("Date", iValue);
}

// ApplyReplayGain stands last in the condition because it changes the item; it must not run when
// the part is closed or the option is off.
void ApplyReplayGainPart(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts) {
  if (ioParts.Contains(mpNormalization) && iTarget.HasOption(fioImportReplayGain) &&
      ApplyReplayGain(iTags.Lines, iTarget))
    ioParts.Exclude(mpNormalization);
}

// TITLE and ARTIST of Vorbis comments and MP4 atoms; false for any other name.
bool ApplyTitleOrArtist(IFilePlaylistItem& iItem, const std::string& iName, const std::string& iValue) {
  // The comparison is exact, so the name must come in upper case, as both callers pass it.
  if (iName == "TITLE")
    iItem.SetTitle(iValue);
  else if (iName == "ARTIST")
    iItem.SetArtist(iValue);
  else
    return false;
  return true;
}

void ApplyVorbis(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts) {
  IFilePlaylistItem& item = iTarget.Item();
  // One pass over the lines serves both parts: it runs if either is still open, and both are
  // closed afterwards.
  if (ioParts.Contains(mpGeneral) || ioParts.Contains(mpAttributes)) {
    static const std::map<std::string, std::string> attributes = {
        {"ALBUM", "Album"},         {"TRACKNUMBER", "Track"}, {"PERFORMER", "Performer"},
        {"COPYRIGHT", "Copyright"}, {"LICENSE", "License"},   {"ORGANIZATION", "Organization"},
        {"GENRE", "Genre"},         {"LANGUAGE", "Language"}, {"YEAR", "Year"},
        {"LOCATION", "Location"},   {"CONTACT", "Contact"},   {"ISRC", "ISRC"}};
    const bool importComment = iTarget.HasOption(fioImportComment);
    // The lines are applied in file order, so a field that occurs twice is set twice, the later
    // one last.
    for (const auto& [field, value] : iTags.Lines) {
      const std::string name = UpperCaseASCII(field);
      if (ApplyTitleOrArtist(item, name, value))
        continue;
      // The order of the tests matters. Names from the table get their attribute's name, "SERATO_"
      // fields and pictures are dropped, and only what is left becomes an attribute under the
      // spelling used in the file. Without the drop, embedded picture data would end up as
      // attribute text.
      if (name == "DESCRIPTION" && importComment)
        item.SetComment(value);
      else if (name == "DATE") {
        // With the option a full date also fills the year, wherever in the text the four digits
        // stand; without it the text goes unchanged into "Date".
        if (iTarget.HasOption(fioVorbisDateAsYear))
          ApplyDateValue(iTarget, value, true);
        else
          iTarget.SetAttribute("Date", value);
      } else if (auto known = attributes.find(name); known != attributes.end())
        iTarget.SetAttribute(known->second, value);
      else if (name.rfind("SERATO_", 0) == 0 || name == "METADATA_BLOCK_PICTURE" || name == "COVERART")
        continue;
      else
        iTarget.SetAttribute(field, value);
    }
    ioParts.Exclude(mpGeneral);
    ioParts.Exclude(mpAttributes);
  }
  ApplyReplayGainPart(iTags, iTarget, ioParts);
}

void ApplyDigas(const TCollectedTags& iTags, TMetadataTarget& iTarget, TCuePositionTypes& ioMarkers) {
  const bool outroAsFadeOut = iTarget.HasOption(fioMP2OutroAsFadeOut);
  for (const TDigasMarker& marker : iTags.Digas) {
    // Skipped before the multiplication, which would otherwise turn this value into a position far
    // beyond any item.
    if (marker.Frame == 0x80000000u) continue;
    const double position = marker.Frame * iTags.DigasFrameLength;
    switch (marker.Type) {
      case 1: iTarget.SetWantedMarker(ioMarkers, ptRamp1, position); break;
      case 2: iTarget.SetWantedMarker(ioMarkers, ptRamp2, position); break;
      case 3: iTarget.SetWantedMarker(ioMarkers, ptRamp3, position); break;
      case 4: iTarget.SetWantedMarker(ioMarkers, outroAsFadeOut ? ptFadeOut : ptOutro, position); break;
      default: break;
    }
  }
}

void ApplyMP4(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts) {
  IFilePlaylistItem& item = iTarget.Item();
  if (ioParts.Contains(mpGeneral) || ioParts.Contains(mpAttributes)) {
    static const std::map<std::string, std::string> attributes = {
        {"ALBUM", "Album"}, {"DISC", "Disc"},           {"TRACK", "Track"}, {"GENRE", "Genre"},
        {"TEMPO", "BPM"},   {"COPYRIGHT", "Copyright"}, {"RATE", "Rating"}};
    // Unlike in ApplyVorbis, names that are not known here are ignored and do not become
    // attributes. A date gives a year only if it begins with four digits.
    for (const auto& [field, value] : iTags.Lines) {
      const std::string name = UpperCaseASCII(field);
      if (ApplyTitleOrArtist(item, name, value))
        continue;
      if (name == "COMMENT") {
        if (iTarget.HasOption(fioImportComment)) item.SetComment(value);
      } else if (name == "YEAR" || name == "DATE")
        ApplyDateValue(iTarget, value, false);
      else if (auto known = attributes.find(name); known != attributes.end())
        iTarget.SetAttribute(known->second, value);
    }
    ioParts.Exclude(mpGeneral);
    ioParts.Exclude(mpAttributes);
  }
  ApplyReplayGainPart(iTags, iTarget, ioParts);
}

// Title and artist are set even when their line is missing, and are then empty. The part is closed
// afterwards, so no later reader fills them in.
void ApplyWMA(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts) {
  IFilePlaylistItem& item = iTarget.Item();
  if (ioParts.Contains(mpGeneral)) {
    item.SetTitle(NativeTagsValue(iTags.Lines, "Title"));
    item.SetArtist(NativeTagsValue(iTags.Lines, "Author"));
    ioParts.Exclude(mpGeneral);
  }
  if (ioParts.Contains(mpAttributes)) {
    const std::pair<const char*, const char*> fields[] = {{"Genre", "WM/Genre"},       {"Album", "WM/AlbumTitle"},
                                                          {"Track", "WM/TrackNumber"}, {"Year", "WM/Year"},
                                                          {"Composer", "WM/Composer"}, {"Publisher", "WM/Publisher"}};
    for (const auto& [attribute, field] : fields) iTarget.SetAttribute(attribute, NativeTagsValue(iTags.Lines, field));
    ioParts.Exclude(mpAttributes);
  }
}

void ApplyBext(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts) {
  // Leaves at once when an earlier reader has taken title and artist, the only things read here.
  if (!ioParts.Contains(mpGeneral)) return;
  if (!iTags.BextDescription.empty()) iTarget.Item().SetTitle(iTags.BextDescription);
  if (!iTags.BextOriginator.empty()) iTarget.Item().SetArtist(iTags.BextOriginator);
  // Closed even if both texts were empty. A RIFF INFO or DISP title in the same file is then not
  // used, since those are read later.
  ioParts.Exclude(mpGeneral);
}

void ApplyRiffInfo(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts,
                   TCuePositionTypes& ioMarkers) {
  IFilePlaylistItem& item = iTarget.Item();
  auto value = [&](const char* iName) { return NativeTagsValue(iTags.Lines, iName); };
  if (ioParts.Contains(mpGeneral)) {
    // The title falls back to the DISP text when INAM is missing or empty. This has to happen
    // here, because closing the part keeps ApplyNativeTags from using that text itself.
    const std::string title = value("INAM");
    if (!title.empty())
      item.SetTitle(title);
    else if (iTags.Types.Contains(tdtRiffDisp))
      item.SetTitle(iTags.RiffDisp);
    item.SetArtist(value("IART"));
    item.SetEndType(value("BEND"));
    ioParts.Exclude(mpGeneral);
  }
  if (ioParts.Contains(mpComment)) {
    item.SetComment(value("ICMT"));
    ioParts.Exclude(mpComment);
  }
  // The value counts back from the end of the item: 4 seconds in an item of 180 mark 176. BFAD
  // with exactly "-1" makes it the start of the next item instead of a fade-out.
  if (const std::string medium = value("IMED"); !medium.empty())
    iTarget.SetWantedMarker(ioMarkers, value("BFAD") == "-1" ? ptStartNext : ptFadeOut,
                            item.GetDuration() - MillisecondsText(medium));
  if (const std::string hook = value("HKST"); !hook.empty())
    iTarget.SetWantedMarker(ioMarkers, ptHookIn, MillisecondsText(hook));
  if (const std::string hook = value("HKEN"); !hook.empty())
    iTarget.SetWantedMarker(ioMarkers, ptHookFade, MillisecondsText(hook));
  if (ioParts.Contains(mpAttributes)) {
    const bool dateAsYear = iTarget.HasOption(fioVorbisDateAsYear);
    // Some attributes are fed by two fields, such as "Album" by IALB and IPRD, and "Year" by IYER
    // and, with the option, ICRD. The list is worked through from front to back, so its order is
    // the order in which they are set.
    const std::pair<const char*, const char*> fields[] = {
        {"Album", "IALB"},     {"BPM", "IBPM"},   {"Composer", "ICOM"},  {"Engineer", "IENG"},
        {"Genre", "IGRE"},     {"Publisher", "IPUB"}, {"ISRC", "ISRC"},  {"Technician", "ITCH"},
        {"Track", "ITRK"},     {"Year", "IYER"},  {dateAsYear ? "Year" : "Date", "ICRD"},
        {"Copyright", "BCPR"}, {"Energy", "BERG"}, {"Key", "BKEY"},      {"Tempo", "BTPO"},
        {"Texture", "BTXR"},   {"Copy", "ICOP"},  {"Account", "ISFT"},   {"URL", "IURL"},
        {"Album", "IPRD"}};
    for (const auto& [attribute, field] : fields) iTarget.SetAttribute(attribute, value(field));
    ioParts.Exclude(mpAttributes);
  }
}

// Ticks count from 1 in steps of 50 milliseconds: 1 is 0 seconds and 21 is 1 second. Zero and
// negative ticks also give 0.
double RadiohostTickSeconds(int32_t iTicks) { return std::max(0.0, (iTicks - 1) * 0.05); }

void ApplyRadiohost(const TCollectedTags& iTags, TMetadataTarget& iTarget, TCuePositionTypes& ioMarkers) {
  const TRadiohostHead& head = iTags.RadiohostHead;
  const double cueIn = RadiohostTickSeconds(head.CutStart);
  const double cutEnd = RadiohostTickSeconds(head.CutEnd);
  iTarget.SetWantedMarker(ioMarkers, ptCueIn, cueIn);
  iTarget.SetWantedMarker(ioMarkers, ptCueOut, cutEnd);
  // The head's fade-in counts from the cue-in, as the fade-out counts back from the cut end.
  iTarget.SetWantedMarker(ioMarkers, ptFadeIn, cueIn + RadiohostTickSeconds(head.FadeIn));
  // The fade-out's length counts back from the cut end: a cut end of 180 with a fade of 3 puts it
  // at 177.
  if (const double fade = RadiohostTickSeconds(head.FadeOut); fade > 0)
    iTarget.SetWantedMarker(ioMarkers, ptFadeOut, cutEnd - fade);
  // Closed even when the head has no fade-out, so its absence counts as the answer. The start of
  // the next item is treated the same way below.
  ioMarkers.Exclude(ptFadeOut);
  if (const double overlap = RadiohostTickSeconds(head.Overlap); overlap > 0)
    iTarget.SetWantedMarker(ioMarkers, ptStartNext, cutEnd - overlap);
  ioMarkers.Exclude(ptStartNext);
  iTarget.SetWantedMarker(ioMarkers, ptRamp1, iTags.RadiohostIntro);
}

}  // namespace

// Takes a bare number, bracketed codes, free text or a mix: "17" and "(17)" give "Rock",
// "(17)(RX)" gives "RockRemix", and "(17)Indie" gives "Indie". What cannot be decoded comes back
// as it was, such as "200" or "(200)Foo".
std::string DecodeID3v2Genre(const std::string& iEntry) {
  // A number outside the table gives an empty name, which the callers below take as unknown.
  auto name = [](int iNumber) -> std::string {
    return iNumber >= 0 && iNumber < static_cast<int>(std::size(kNativeTagsGenres)) ? kNativeTagsGenres[iNumber] : "";
  };
  int32_t number = 0;
  if (TryStrToInt32(iEntry, number) && !name(number).empty()) return name(number);
  std::string result;
  size_t i = 0;
  while (i < iEntry.size() && iEntry[i] == '(') {
    const size_t close = iEntry.find(')', i);
    if (close == std::string::npos) break;
    const std::string inner = iEntry.substr(i + 1, close - i - 1);
    if (inner == "RX" || inner == "CR") {
      result += inner == "RX" ? "Remix" : "Cover";
    } else if (TryStrToInt32(inner, number) && !name(number).empty()) {
      result += name(number);
    } else {
      // Stops with i still on the opening bracket, so an unknown code stays part of the free text
      // and is not lost.
      break;
    }
    i = close + 1;
  }
  const std::string rest = iEntry.substr(i);
  // Free text after the codes wins over the decoded names; those are returned only when nothing
  // follows them.
  if (result.empty()) return rest;
  return rest.empty() ? result : rest;
}

// Cuts the text after its last digit to drop a unit, so "-6.5 dB" is parsed as "-6.5". A text
// without digits is tried whole. oValue may be used only when the result is true: it can have been
// overwritten with an infinite or undefined number before false is returned.
bool ParseGainValue(const std::string& iText, double& oValue) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < iText.size(); ++i)
    if (iText[i] >= '0' && iText[i] <= '9') last = i;
  const std::string number = last == std::string::npos ? iText : iText.substr(0, last + 1);
  try {
    oValue = StrToFloatDot(number);
    return std::isfinite(oValue);
  } catch (const std::exception&) {
    return false;
  }
}

bool ApplyReplayGain(const std::vector<std::pair<std::string, std::string>>& iLines, TMetadataTarget& iTarget) {
  bool hasTrack = false, hasAlbum = false, hasPeak = false;
  double track = 0, album = 0, peak = 0;
  for (const auto& [name, value] : iLines) {
    const std::string key = UpperCaseASCII(name);
    double parsed = 0;
    // A value that cannot be parsed is passed over as if the line were missing, so it does not
    // undo a valid one before it. Among valid lines of the same name the last counts.
    if (!ParseGainValue(value, parsed)) continue;
    if (key == "REPLAYGAIN_TRACK_GAIN") {
      track = parsed;
      hasTrack = true;
    } else if (key == "REPLAYGAIN_ALBUM_GAIN") {
      album = parsed;
      hasAlbum = true;
    } else if (key == "REPLAYGAIN_TRACK_PEAK") {
      peak = parsed;
      hasPeak = true;
    }
  }
  double gain = 0;
  // There is no falling back between the two: with the album option a file that has only a track
  // gain returns false, and the other way round.
  if (iTarget.HasOption(fioReplayGainAlbum)) {
    if (!hasAlbum) return false;
    gain = album;
  } else {
    if (!hasTrack) return false;
    gain = track;
  }
  // The loudest sample times the gain must not pass full scale. A peak of 0.5 leaves room for a
  // factor of 2, so a higher gain is lowered to that; a smaller gain stays as it is. Without a
  // peak the gain is used unchecked.
  if (iTarget.HasOption(fioReplayGainPreventClipping) && hasPeak) {
    const float reciprocal = peak == 0 ? 0.0f : 1.0f / static_cast<float>(peak);
    gain = std::min(gain, LinearToDB(reciprocal));
  }
  // The item is written only here, after all the tests, so a false result means that it was not
  // changed.
  iTarget.Item().SetAmplification(gain);
  return true;
}

// These are separate tests and not a chain, because one file can carry several kinds of tag.
// Moving a line changes which tag wins: with both ID3v2 and BEXT present, the ID3v2 reader takes
// title and artist before BEXT is asked.
void ApplyNativeTags(const TCollectedTags& iTags, TMetadataTarget& iTarget, TMetadataParts& ioParts,
                     TCuePositionTypes& ioMarkers) {
  const TTagDataTypes types = iTags.Types;
  if (types.Contains(tdtID3v2)) ApplyID3v2(iTags, iTarget, ioParts, ioMarkers);
  if (types.Contains(tdtID3v1)) ApplyID3v1(iTags, iTarget, ioParts);
  if (types.Contains(tdtAPE)) ApplyAPE(iTags, iTarget, ioMarkers);
  if (types.Contains(tdtOgg)) ApplyVorbis(iTags, iTarget, ioParts);
  if (types.Contains(tdtDigas)) ApplyDigas(iTags, iTarget, ioMarkers);
  if (types.Contains(tdtMP4)) ApplyMP4(iTags, iTarget, ioParts);
  if (types.Contains(tdtWMA)) ApplyWMA(iTags, iTarget, ioParts);
  if (types.Contains(tdtBEXT)) ApplyBext(iTags, iTarget, ioParts);
  if (types.Contains(tdtRiffInfo)) ApplyRiffInfo(iTags, iTarget, ioParts, ioMarkers);
  // Reached with the part still open only if none of the readers above took it, for example in a
  // file with a DISP text but no INFO list.
  if (types.Contains(tdtRiffDisp) && ioParts.Contains(mpGeneral)) {
    iTarget.Item().SetTitle(iTags.RiffDisp);
    ioParts.Exclude(mpGeneral);
  }
  // Needs no ioParts, as it delivers markers only. Being last, it works with the markers that the
  // other readers have left.
  if (types.Contains(tdtRadiohost)) ApplyRadiohost(iTags, iTarget, ioMarkers);
}

// An ID3v2 tag, when present, answers alone: if the frame is missing the result is empty and the
// other formats are not asked.
std::string LookupTagData(const TCollectedTags& iTags, const std::string& iTag) {
  std::string result;
  if (iTags.Types.Contains(tdtID3v2)) {
    std::string id = iTag, description;
    // The part after the last comma is the wanted description: "COMM,note" asks for the COMM frame
    // described as "note". Without a comma the description is empty and matches frames that have
    // none.
    if (const size_t comma = iTag.rfind(','); comma != std::string::npos) {
      id = iTag.substr(0, comma);
      description = iTag.substr(comma + 1);
    }
    // The loop goes on after a match, so among several frames with the ID the last one that sets a
    // result decides.
    for (const TID3v2Frame& frame : iTags.ID3v2) {
      if (frame.ID != id) continue;
      // Two ways of joining: a separator between the texts, so "A" and "B" give "A/B", or one
      // after each text, so that a list also ends with a line break.
      auto joined = [&](const char* iSeparator, bool iEachEnded) {
        std::string text;
        for (size_t i = 0; i < frame.Texts.size(); ++i)
          text += (i && !iEachEnded ? iSeparator : "") + frame.Texts[i] + (iEachEnded ? iSeparator : "");
        return text;
      };
      switch (frame.Kind) {
        case fkText: result = joined("/", false); break;
        case fkNumber: result = std::to_string(frame.Number); break;
        case fkList: result = joined("\n", true); break;
        case fkContent:
          // A frame with another description leaves the result alone, so a match found earlier is
          // kept.
          if (frame.Description == description) result = frame.Texts.empty() ? "" : frame.Texts.front();
          break;
        case fkTerms:
        case fkTimestamp:
        case fkURL:
        case fkUserURL: result = frame.Texts.empty() ? "" : frame.Texts.front(); break;
        // The caller gets this message as the tag's value, not as an error.
        default: result = "Unsupported ID3v2 frame type: " + iTag + ", " + frame.ClassName; break;
      }
    }
    return result;
  }
  // These formats look the whole tag up by name in the shared lines, comma included and letter
  // case ignored.
  if (iTags.Types.Contains(tdtOgg) || iTags.Types.Contains(tdtMP4) || iTags.Types.Contains(tdtWMA))
    return NativeTagsValue(iTags.Lines, iTag);
  return result;
}

}  // namespace skarvel
