/*
 * Fills a playlist item from a file that lies beside the audio file, or from an SMD file in a
 * central folder. An SMD file comes first and, where one exists, shuts out the other formats;
 * otherwise the first of DBE, XML, PFMD and text that is found is read, and only that one. Two
 * sets travel through the readers by reference, the metadata parts and the cue markers still
 * wanted: a reader takes out what it has settled, and the rest is left to whoever reads after it.
 * Errors are reported through the handler with the path.
 */
#include "modules/BassAudio/SMDSidecar.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistItem.h"
#include "Playlist/PlaylistTextFiles.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "modules/BassAudio/MetadataTarget.h"

namespace skarvel {

namespace {

using TSidecarPairs = std::vector<std::pair<std::string, std::string>>;

// The error code form makes a path that cannot be looked at count as absent instead of throwing.
// An empty path is absent too, which is what the central path is when no folder is set.
bool SidecarExists(const std::string& iPath) {
  std::error_code error;
  return !iPath.empty() && std::filesystem::is_regular_file(iPath, error);
}

// The audio file's name with its extension replaced; the upper-case form
// first (as those systems write it), then the lower-case one.
std::string SidecarWithExtension(const std::string& iFilename, const std::string& iExtension) {
  // For "song.wav" and ".DBE" this tries "song.DBE" and then "song.dbe". Other mixtures of case
  // are not looked for.
  const std::string ext = ExtractFileExtAnySeparator(iFilename);
  const std::string base = iFilename.substr(0, iFilename.size() - ext.size());
  for (const std::string& candidate : {base + iExtension, base + LowerCaseASCII(iExtension)})
    if (SidecarExists(candidate)) return candidate;
  return "";
}

// The first line of a text sidecar, in the encodings those systems write.
std::string SidecarFirstLine(const std::string& iPath) {
  const std::vector<std::string> lines = ReadTextFileLines(iPath, teDetect);
  return lines.empty() ? std::string() : lines.front();
}

std::string SidecarChildText(const ISXMLNodePtr& iNode, const std::string& iPath, const std::string& iDefault = "") {
  return iNode->GetChildNodeText(iPath, iDefault);
}

// ---------------------------------------------------------------- DBE

void ReadDBE(TBassMetadataHandler& iHandler, TMetadataTarget& iTarget, const std::string& iPath,
             TMetadataParts& ioParts, TCuePositionTypes& ioMarkers) {
  std::string line = SidecarFirstLine(iPath);
  // The line is a run of [NAME]value. "[TITLE]Song[CLASS]Music" becomes the lines "TITLE=Song" and
  // "CLASS=Music". Brackets inside a value are written as the bytes 2 and 3 and are put back last;
  // done earlier, they would be cut as if they began a field.
  line = ReplaceAll(line, "[", "\n");
  line = ReplaceAll(line, "]", "=");
  line = ReplaceAll(line, "\x02", "[");
  line = ReplaceAll(line, "\x03", "]");
  TSidecarPairs fields;
  for (const std::string& entry : SplitFields(line, '\n')) {
    const size_t eq = entry.find('=');
    // The first "=" parts name and value, so a value may hold more of them. An entry without one,
    // such as the empty text before the first bracket, is dropped.
    if (eq != std::string::npos) fields.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  // Names match without regard to case, and the first of two equal names wins. Null tells an
  // absent field from an empty one.
  auto field = [&](const char* iName) -> const std::string* {
    for (const auto& [name, value] : fields)
      if (SameTextASCII(name, iName)) return &value;
    return nullptr;
  };
  auto text = [&](const char* iName) {
    const std::string* value = field(iName);
    return value ? *value : std::string();
  };
  auto time = [&](const char* iName, TTimeValue iDefault) { return StrToTimeValueDef(text(iName), iDefault); };
  IFilePlaylistItem& item = iTarget.Item();
  const double fileDuration = iHandler.GetFileDuration();
  // An absent field leaves the item's text as it is, while one that is present but empty
  // overwrites it.
  if (field("TITLE")) item.SetTitle(text("TITLE"));
  if (field("PERFORMER")) item.SetArtist(text("PERFORMER"));
  // Without a usable length the duration of the audio file itself is the default.
  item.SetDuration(time("LENGTH", fileDuration));
  if (field("INFO")) item.SetComment(text("INFO"));
  if (field("RAMPOUT")) item.SetEndType(text("RAMPOUT"));
  static const std::map<std::string, TPlaylistItemType> classes = {
      {"Music", pitMusic}, {"News", pitNews},     {"Commercial", pitAdvertising},
      {"Cart", pitJingle}, {"Magazine", pitShow}, {"Promotion", pitPromo}};
  // Unlike the field names, the class must match in case as well; an unknown one leaves the item's
  // type alone.
  if (auto known = classes.find(text("CLASS")); known != classes.end()) item.SetItemType(known->second);
  if (!text("MUSICID").empty())
    item.SetExternalID(text("MUSICID"));
  else if (!text("MOTIVE").empty())
    item.SetExternalID(text("MOTIVE"));
  item.SetAmplification(StrToFloatDotDef(text("PLAYOUTGAIN"), 0));
  // These four are positions from the start of the file and are written even when the field is
  // missing, then as 0. The fade and link fields below are lengths and build on the cue-in and
  // cue-out set here, so they must come after.
  item.SetCuePosition(ptRamp1, time("INTRO", 0));
  item.SetCuePosition(ptRamp2, time("INTRO2", 0));
  item.SetCuePosition(ptCueIn, time("MARKIN", 0));
  item.SetCuePosition(ptCueOut, time("MARKOUT", 0));
  // A length from the cue-in: a MARKIN of 2 s and a FADEIN of 1.5 s put the marker at 3.5 s.
  if (const TTimeValue fadeIn = time("FADEIN", 0); fadeIn > 0)
    item.SetCuePosition(ptFadeIn, item.GetCuePosition(ptCueIn) + fadeIn);
  // FADEOUT and LINKOUT count back from the cue-out, or from the end of the file when there is
  // none. With a cue-out at 180 s a FADEOUT of 5 s gives 175 s; without one, in a file of 200 s,
  // it gives 195 s.
  const TTimeValue end = item.GetCuePosition(ptCueOut) > 0 ? item.GetCuePosition(ptCueOut) : fileDuration;
  if (const TTimeValue fadeOut = time("FADEOUT", 0); fadeOut > 0) item.SetCuePosition(ptFadeOut, end - fadeOut);
  if (const TTimeValue link = time("LINKOUT", 0); link > 0) item.SetCuePosition(ptStartNext, end - link);
  iTarget.SetAttribute("Album", text("ALBUM"));
  iTarget.SetAttribute("Correspondent", text("CORRESPONDENT"));
  // Nothing is left for later readers. If a step above throws, this is not reached and they still
  // get their turn.
  ioParts = {};
  ioMarkers = {};
}

// ---------------------------------------------------------------- XML sidecars

void ApplyDabisFields(TMetadataTarget& iTarget, const TSidecarPairs& iFields, TMetadataParts& ioParts,
                      TCuePositionTypes& ioMarkers) {
  IFilePlaylistItem& item = iTarget.Item();
  static const std::map<std::string, std::string> attributes = {
      {"TIJAHRGANG", "Year"},        {"TIAUTOR", "Author"}, {"TIKOMPONIST", "Composer"},
      {"TIISRC", "ISRC"},            {"TIALBUMNAME", "Album"}, {"TIKATALOGNR", "Catalog"},
      {"TIVERLAG", "Publishing Company"}, {"LACODE", "Label Code"}, {"LANAME", "Label"}};
  // Every field not known by name below lands here as a time, with negative values raised to 0. A
  // field that comes twice keeps its last value.
  std::map<std::string, double> times;
  for (const auto& [field, value] : iFields) {
    const std::string name = UpperCaseASCII(field);
    if (name == "TITITELTHEMA")
      item.SetTitle(value);
    else if (name == "TIINTERPRET")
      item.SetArtist(value);
    else if (name == "TIARCHIVNR")
      item.SetExternalID(value);
    else if (name == "TIOUTROCHAR")
      item.SetEndType(value);
    else if (name == "TITEXT")
      item.SetComment(value);
    else if (name == "TITYP") {
      // Any other type code leaves the item's type unchanged.
      if (value == "M") item.SetItemType(pitMusic);
    } else if (auto known = attributes.find(name); known != attributes.end())
      iTarget.SetAttribute(known->second, value);
    else
      times[name] = std::max(0.0, MillisecondsText(value));
  }
  // A missing time reads as 0, which the tests below take as not given.
  auto t = [&](const char* iName) { return times.count(iName) ? times[iName] : 0.0; };
  // These are lengths of sections that follow one another, so each marker is the sum of the
  // sections before it. Lengths of 0.5, 1, 180, 4 and 0.5 s give a cue-in at 0.5, a fade-in at
  // 1.5, a fade-out at 181.5, a cue-out at 185.5 and a duration of 186 s.
  const double v = t("TIVORLAUF"), fi = t("TIFADEIN"), m = t("TIMITTELTEIL"), fo = t("TIFADEOUT"), n = t("TINACHLAUF");
  const double s = t("TISTARTNEXT");
  item.SetDuration(v + fi + m + fo + n);
  item.SetCuePosition(ptCueIn, v);
  if (fi > 0) item.SetCuePosition(ptFadeIn, v + fi);
  if (fo > 0) item.SetCuePosition(ptFadeOut, v + fi + m);
  if (n > 0) item.SetCuePosition(ptCueOut, v + fi + m + fo);
  // Counted from the end of the first section, not from the start of the file: 178 s after a first
  // section of 0.5 s is 178.5 s. The intro times below are taken as they stand.
  if (s > 0) item.SetCuePosition(ptStartNext, v + s);
  item.SetCuePosition(ptRamp1, t("TIINTRO1"));
  item.SetCuePosition(ptRamp2, t("TIINTRO2"));
  item.SetCuePosition(ptRamp3, t("TIINTRO3"));
  // Only the parts filled here are taken out; any other part stays wanted.
  for (TMetadataPart part : {mpGeneral, mpAttributes, mpDuration, mpCueData}) ioParts.Exclude(part);
  ioMarkers = {};
}

void ReadOpenRadio(TMetadataTarget& iTarget, const ISXMLNodePtr& iMorceau, TMetadataParts& ioParts,
                   TCuePositionTypes& ioMarkers) {
  IFilePlaylistItem& item = iTarget.Item();
  // The current title is the default, so a document without this node does not clear it.
  item.SetTitle(SidecarChildText(iMorceau, "Morceau_Lib", item.GetTitle()));
  // In seconds, while the pointers below are in milliseconds. A positive Ptx_Intro_Position
  // replaces this value.
  item.SetCuePosition(ptRamp1, std::max(0.0, SecondsText(SidecarChildText(iMorceau, "Morceau_Intro"))));
  iTarget.SetAttribute("Year", SidecarChildText(iMorceau, "Morceau_Annee"));
  if (ISXMLNodePtr artist = iMorceau->SelectNode("Artiste")) {
    item.SetArtist(SidecarChildText(artist, "Artiste_Lib", item.GetArtist()));
    iTarget.SetAttribute("Open Radio Category", SidecarChildText(artist, "Categorie/Categorie_Lib"));
  }
  if (ISXMLNodePtr pointers = iMorceau->SelectNode("Pointeurs")) {
    auto ms = [&](const char* iName) { return MillisecondsText(SidecarChildText(pointers, iName)); };
    // The start of the fade-in is the cue-in, and its end is the fade-in marker. A position of 500
    // with a duration of 1500 gives 0.5 s and 2 s.
    if (const double fadeIn = ms("Ptx_FadeIn_Position"); fadeIn > 0) item.SetCuePosition(ptCueIn, fadeIn);
    if (const double fadeIn = ms("Ptx_FadeIn_Position") + ms("Ptx_FadeIn_Duration"); fadeIn > 0)
      item.SetCuePosition(ptFadeIn, fadeIn);
    if (const double intro = ms("Ptx_Intro_Position"); intro > 0) item.SetCuePosition(ptRamp1, intro);
    if (const double next = ms("Ptx_StartNext_Position"); next > 0) item.SetCuePosition(ptStartNext, next);
    // Each row names a start and a length and the two markers they set. A fade-out at 170000 with
    // a length of 8000 starts at 170 s and ends at 178 s.
    const std::tuple<const char*, const char*, TCuePositionType, TCuePositionType> spans[] = {
        {"Ptx_FadeOut_Position", "Ptx_FadeOut_Duration", ptFadeOut, ptFadeEnd},
        {"Ptx_Hook_Position", "Ptx_Hook_Duration", ptHookIn, ptHookFade},
        {"Ptx_Loop_Position", "Ptx_Loop_Duration", ptLoopIn, ptLoopOut}};
    for (const auto& [position, duration, start, end] : spans) {
      const double at = ms(position);
      // Without a start the length has nothing to count from, so both markers are left alone.
      if (at <= 0) continue;
      item.SetCuePosition(start, at);
      // A start without a length still sets its own marker.
      if (const double length = ms(duration); length > 0) item.SetCuePosition(end, at + length);
    }
  }
  if (auto config = iTarget.Instance().GetConfig()) {
    // Each entry names an attribute and the path of its text below the Morceau node. These run
    // after the built-in attributes, so an entry can name one of those again.
    IConfigValuesPtr extra = config->ReadSectionValues("Skarvel", "OpenRadioImport");
    for (int i = 0; extra && i < extra->GetCount(); ++i) {
      const std::string name = extra->GetName(i), path = extra->GetValueFromIndex(i);
      if (!name.empty() && !path.empty()) iTarget.SetAttribute(name, SidecarChildText(iMorceau, path));
    }
  }
  // The duration is not read here and therefore stays wanted.
  ioParts.Exclude(mpGeneral);
  ioParts.Exclude(mpAttributes);
  ioParts.Exclude(mpCueData);
  ioMarkers = {};
}

// Finds the persons of one function by the text of their PMAP_SUBFUNC and joins their names in
// document order, as in "A, B". The function goes into a quoted string of the XPath expression, so
// it must not hold a double quote. Without a match the result is empty.
std::string JoinPersonsByFunction(const ISXMLNodePtr& iTake, const std::string& iFunction) {
  std::string joined;
  const std::string path =
      "TAKE_PERSONS/PERSON[PMAP_SUBFUNC/text()=\"PERSON_FUNC$" + iFunction + "\"]/PERSON_NAME";
  for (const ISXMLNodePtr& name : iTake->SelectNodes(path)) {
    const std::string text = name->IsTextElement() ? name->GetNodeText() : "";
    joined += (joined.empty() ? "" : ", ") + text;
  }
  return joined;
}

void ReadExportTake(TMetadataTarget& iTarget, const ISXMLNodePtr& iTake, TMetadataParts& ioParts) {
  IFilePlaylistItem& item = iTarget.Item();
  // An empty title is not written, so the item keeps the one it has; the artist further down is
  // treated the same way.
  if (const std::string title = SidecarChildText(iTake, "GENERIC/GENE_TITLE"); !title.empty()) item.SetTitle(title);
  iTarget.SetAttribute("ISRC", SidecarChildText(iTake, "GENERIC/GENE_ISRC"));
  iTarget.SetAttribute("Album", SidecarChildText(iTake, "GENERIC/GENE_ALBUM"));
  iTarget.SetAttribute("Label", SidecarChildText(iTake, "GENERIC/GENE_LABEL"));
  iTarget.SetAttribute("Publisher", SidecarChildText(iTake, "GENERIC/GENE_PUBLISHER"));
  iTarget.SetAttribute("Track", SidecarChildText(iTake, "GENERIC/GENE_TRACK"));
  // The year is taken only from a full date and time: "2019-05-03T00:00:00" gives "2019", while a
  // bare "2019" sets nothing.
  static const std::regex iso(R"(^(\d{4})-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?$)");
  std::smatch match;
  const std::string published = SidecarChildText(iTake, "GENERIC/GENE_PUB_TIME");
  if (std::regex_match(published, match, iso)) iTarget.SetAttribute("Year", match[1].str());
  if (const std::string artist = JoinPersonsByFunction(iTake, "PERFORMER#Main Artist"); !artist.empty())
    item.SetArtist(artist);
  iTarget.SetAttribute("Composer", JoinPersonsByFunction(iTake, "COMPOSER#Composer"));
  ioParts.Exclude(mpGeneral);
  ioParts.Exclude(mpCueData);
}

void ReadMusicLibrary(TMetadataTarget& iTarget, const ISXMLNodePtr& iSource, TMetadataParts& ioParts) {
  // Pairs of a document field and its built-in target. A target with a "$" is a property of the
  // item, any other is an attribute name. ProductGenre and TrackGenre share a target, so their
  // order matters: the track's is written last.
  static const std::pair<const char*, const char*> fields[] = {
      {"LMID", "LMID"},
      {"ProductTitle", "Album"},
      {"ProductArtist", "Album Artist"},
      {"ProductReleaseYear", "Album Year"},
      {"ProductGenre", "Genre"},
      {"ProductLabel", "Label"},
      {"EAN", "EAN"},
      {"TrackNo", "Track"},
      {"TrackTitle", "$TITLE"},
      {"TrackArtist", "$ARTIST"},
      {"TrackReleaseYear", "Year"},
      {"TrackGenre", "Genre"},
      {"ISRC", "ISRC"},
      {"MusicalWork", "Musical Work"},
      {"Composer", "Composer"},
      {"Publisher", "Publisher"},
      {"Tunecode", "Tunecode"},
      {"ISWC", "ISWC"},
      {"MechanicalRightsOwners", "Copyright"},
      {"PerformingRightsOwners", "Performing Rights Owners"}};
  const std::string section = "ILikeMusic";
  auto config = iTarget.Instance().GetConfig();
  // Without a configuration, or without this key, the built-in targets apply. When it is off, only
  // fields with a key of their own are read.
  const bool automatic = !config || config->ReadOnOff("metadata", section, "_auto", true);
  IConfigValuesPtr keys = config ? config->ReadSectionValues("metadata", section) : nullptr;
  IFilePlaylistItem& item = iTarget.Item();
  for (const auto& [field, builtIn] : fields) {
    const std::string value = SidecarChildText(iSource, field);
    // An empty field never clears what the item already has.
    if (value.empty()) continue;
    std::string target = automatic ? builtIn : "";
    // A key in the section beats the built-in target, even with an empty value: that switches the
    // field off at the next line. "TrackNo" set to "$COMMENT" would write the track number into
    // the comment.
    if (keys && keys->IndexOfName(field) >= 0) target = keys->GetValue(field);
    if (target.empty()) continue;
    if (target == "$ARTIST")
      item.SetArtist(value);
    else if (target == "$TITLE")
      item.SetTitle(value);
    else if (target == "$COMMENT")
      item.SetComment(value);
    else if (target == "$ENDTYPE")
      item.SetEndType(value);
    else
      iTarget.SetAttributeExactly(target, value);
  }
  ioParts.Exclude(mpAttributes);
}

// Tells the formats apart by the elements found, not by the file's name. The first three layouts
// end the search; the last three are each tried, so a document that holds several has them applied
// in turn, and a later one can overwrite an earlier one.
void ReadXMLSidecar(TMetadataTarget& iTarget, const std::string& iPath, TMetadataParts& ioParts,
                    TCuePositionTypes& ioMarkers) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iPath);
  ISXMLNodePtr root = document->GetDocumentElement();
  if (!root) return;
  IFilePlaylistItem& item = iTarget.Item();
  if (ISXMLNodePtr title = root->SelectNode("//titleContent//title")) {
    // What the title node lacks keeps its current value, since that is handed in as the default.
    item.SetArtist(SidecarChildText(title, "artist", item.GetArtist()));
    item.SetTitle(SidecarChildText(title, "name", item.GetTitle()));
    item.SetExternalID(SidecarChildText(title, "itemCode", item.GetExternalID()));
    int32_t ms = 0;
    // The default "x" is no number, so a missing duration fails to parse instead of setting 0. A
    // value of 215500 gives 215.5 s.
    if (TryStrToInt32(SidecarChildText(title, "duration", "x"), ms)) {
      item.SetDuration(ms / 1000.0);
      ioParts.Exclude(mpDuration);
    }
    return;
  }
  // Here the fields are attributes of one ROW element; in the next layout they are child elements.
  // Both are turned into the same name and value pairs, so that one function does the mapping.
  if (ISXMLNodePtr row = root->SelectNode("//DATAPACKET/ROWDATA/ROW")) {
    TSidecarPairs fields;
    for (const ISXMLNodePtr& attribute : row->SelectNodes("@*"))
      fields.emplace_back(attribute->GetNodeName(), row->GetAttribute(attribute->GetNodeName()));
    ApplyDabisFields(iTarget, fields, ioParts, ioMarkers);
    return;
  }
  if (ISXMLNodePtr titel = root->SelectNode("//dabisxml/titel")) {
    TSidecarPairs fields;
    for (const ISXMLNodePtr& child : titel->SelectNodes("*"))
      fields.emplace_back(UpperCaseASCII(child->GetNodeName()), child->IsTextElement() ? child->GetNodeText() : "");
    ApplyDabisFields(iTarget, fields, ioParts, ioMarkers);
    return;
  }
  // No return from here on: each of the three looks for its own element and leaves the item alone
  // when it is missing.
  if (ISXMLNodePtr morceau = root->SelectNode("//OR/Morceau")) ReadOpenRadio(iTarget, morceau, ioParts, ioMarkers);
  if (ISXMLNodePtr take = root->SelectNode("//EXPORT/TAKE")) ReadExportTake(iTarget, take, ioParts);
  if (ISXMLNodePtr source = root->SelectNode("//AudioMetadata/SourceFile"))
    ReadMusicLibrary(iTarget, source, ioParts);
}

// ---------------------------------------------------------------- PFMD and text sidecars

void ReadPFMD(TMetadataTarget& iTarget, const std::string& iPath, TCuePositionTypes& ioMarkers) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iPath);
  ISXMLNodePtr root = document->GetDocumentElement();
  if (!root) return;
  IFilePlaylistItem& item = iTarget.Item();
  // Element names must match in case; a cue point not listed here is passed over.
  static const std::map<std::string, TCuePositionType> names = {
      {"cueIn", ptCueIn},     {"fullLevel", ptFadeIn},  {"ramp", ptRamp1}, {"ramp2", ptRamp2},
      {"outro", ptOutro},     {"fadeOut", ptFadeOut},   {"next", ptStartNext}, {"cueOut", ptCueOut}};
  auto seconds = [](const ISXMLNodePtr& iNode) { return SecondsText(iNode->IsTextElement() ? iNode->GetNodeText() : ""); };
  for (const ISXMLNodePtr& point : root->SelectNodes("/MediaEntry/cuePoints/*"))
    if (auto known = names.find(point->GetNodeName()); known != names.end())
      item.SetCuePosition(known->second, seconds(point));
  for (const ISXMLNodePtr& group : root->SelectNodes("/MediaEntry/otherCuePoints")) {
    // The name counts only for the elements after it in the same group. Cue points before the
    // name, or under a name other than HOOK, are ignored.
    std::string name;
    for (const ISXMLNodePtr& child : group->SelectNodes("*")) {
      const std::string tag = child->GetNodeName();
      if (tag == "name") {
        name = child->IsTextElement() ? child->GetNodeText() : "";
      } else if (name == "HOOK") {
        if (tag == "cueIn") item.SetCuePosition(ptHookIn, seconds(child));
        if (tag == "fadeOut") item.SetCuePosition(ptHookFade, seconds(child));
        if (tag == "cueOut") item.SetCuePosition(ptHookOut, seconds(child));
      }
    }
  }
  // Only the cue markers are settled; title, artist and the other parts are left to later readers.
  ioMarkers = {};
}

void ReadUkimediaText(TMetadataTarget& iTarget, const std::string& iPath, TMetadataParts& ioParts) {
  const std::vector<std::string> f = SplitFields(SidecarFirstLine(iPath), ';');
  // Needs at least four fields, and does nothing when the general part has already been settled.
  if (f.size() <= 3 || !ioParts.Contains(mpGeneral)) return;
  iTarget.Item().SetExternalID(f[0]);
  iTarget.Item().SetArtist(f[1]);
  // The fourth field goes before the third: "17;Artist;Part;Work" gives the title "Work - Part".
  iTarget.Item().SetTitle(f[3] + " - " + f[2]);
  ioParts.Exclude(mpGeneral);
}

void ReadZenonText(TMetadataTarget& iTarget, const std::string& iPath, TMetadataParts& ioParts,
                   TCuePositionTypes& ioMarkers) {
  const std::vector<std::string> f = SplitFields(SidecarFirstLine(iPath), ';');
  // The highest index used without a further test is 9, so a line that passes here can be read
  // without checking each field.
  if (f.size() < 11) return;
  IFilePlaylistItem& item = iTarget.Item();
  // The texts are written only while they are still wanted; the cue positions below are written in
  // either case.
  if (ioParts.Contains(mpGeneral)) {
    item.SetExternalID(f[1]);
    item.SetArtist(f[2]);
    item.SetTitle(f[3]);
    ioParts.Exclude(mpGeneral);
  }
  // Fields 5 to 7 are positions from the start, while 8, 9 and 11 count back from the cue-out and
  // are used only when positive. With 180000 in field 6, a field 8 of 12000 puts the outro at 168
  // s and a field 9 of 3000 the next start at 177 s.
  const double cueOut = MillisecondsText(f[6]);
  item.SetCuePosition(ptCueIn, MillisecondsText(f[5]));
  item.SetCuePosition(ptCueOut, cueOut);
  item.SetCuePosition(ptRamp1, MillisecondsText(f[7]));
  if (const double outro = MillisecondsText(f[8]); outro > 0) item.SetCuePosition(ptOutro, cueOut - outro);
  if (const double next = MillisecondsText(f[9]); next > 0) item.SetCuePosition(ptStartNext, cueOut - next);
  // A line of eleven fields has no fade-out field: it sets none.
  if (f.size() > 11)
    if (const double fade = MillisecondsText(f[11]); fade > 0) item.SetCuePosition(ptFadeOut, cueOut - fade);
  ioMarkers = {};
}

// Runs one foreign reader; what it raises ends it and is reported with the
// file: what it set before stays, the later readers fill in the rest.
template <typename Reader>
void SidecarGuarded(TBassMetadataHandler& iHandler, const std::string& iPath, Reader&& iReader) {
  try {
    iReader();
  } catch (const std::exception& e) {
    iHandler.ReportProblem("Error reading " + iPath + ": " + e.what());
  }
}

// A damaged SMD document cut after its last complete element whose
// remainder, closed, is well-formed: the elements before the damage. Null
// when not even the root's start tag is whole. Sidecars are small; the tries
// are bounded all the same.
ISXMLDocumentPtr SalvageSMDDocument(const std::string& iText) {
  static const std::regex start(R"(<([A-Za-z_][\w.\-]*)(\s[^<>]*)?>)");
  std::smatch root;
  size_t from = 0;
  // Past the declaration and comments before the root.
  while (from < iText.size()) {
    // Stops at the first "<" that opens neither a declaration nor a comment. When the text ends
    // before that, there is no root to save.
    from = iText.find('<', from);
    if (from == std::string::npos) return nullptr;
    if (iText.compare(from, 2, "<?") != 0 && iText.compare(from, 2, "<!") != 0) break;
    from = iText.find('>', from);
    if (from == std::string::npos) return nullptr;
  }
  // The match has to begin exactly at this "<", so a damaged root tag is not passed over in favour
  // of an element inside it.
  if (!std::regex_search(iText.begin() + static_cast<std::ptrdiff_t>(from), iText.end(), root, start,
                         std::regex_constants::match_continuous))
    return nullptr;
  const std::string closing = "</" + root[1].str() + ">";
  const size_t bodyStart = from + static_cast<size_t>(root.length(0));
  // The cut right behind the root's start tag is the shortest one; it leaves an empty root, which
  // the caller turns down.
  std::vector<size_t> cuts = {bodyStart};
  // After any '>': only cuts that close every element they open parse.
  for (size_t at = iText.find('>', bodyStart); at != std::string::npos; at = iText.find('>', at + 1))
    cuts.push_back(at + 1);
  int tries = 0;
  // From the longest cut to the shortest, so the first that parses keeps the most. For
  // "<R><A>1</A><B>2" the cut after "<B>" fails because B stays open, and the next one gives
  // "<R><A>1</A></R>".
  for (auto cut = cuts.rbegin(); cut != cuts.rend() && tries < 500; ++cut, ++tries) {
    try {
      return CreateXMLDocFromXML(iText.substr(0, *cut) + closing);
    } catch (const std::exception&) {
    }
  }
  return nullptr;
}

// The SMD file: whole, or as far as it can be read when it is damaged.
// True when it supplied the item.
bool ReadSMDFile(TBassMetadataHandler& iHandler, const std::string& iPath) {
  std::string damage;
  ISXMLDocumentPtr document;
  // Only an XML error leads to the salvage. Any other error, such as one from reading the file, is
  // reported and ends the attempt.
  try {
    document = CreateXMLDocFromFile(iPath);
  } catch (const EXMLError& e) {
    // Kept for the reports below, and its being non-empty marks the document as a salvaged one
    // from here on.
    damage = e.what();
    try {
      std::ifstream file(iPath, std::ios::binary);
      document = SalvageSMDDocument(std::string(std::istreambuf_iterator<char>(file), {}));
    } catch (const std::exception&) {
    }
  } catch (const std::exception& e) {
    iHandler.ReportProblem("Error reading " + iPath + ": " + e.what());
    return false;
  }
  ISXMLNodePtr root = document ? document->GetDocumentElement() : nullptr;
  // Of a damaged file, a root without a whole field is nothing.
  if (root && !damage.empty() && root->SelectNodes("*")->GetCount() == 0) root = nullptr;
  // Whole and salvaged documents meet here: both need a PlaylistItem root. If the salvage failed
  // too, the root is null and the report names the first damage.
  if (!root || root->GetNodeName() != "PlaylistItem") {
    iHandler.ReportProblem("Error reading " + iPath + ": " +
                           (damage.empty() ? "the file holds no item (its root element is \"" +
                                                 (root ? root->GetNodeName() : std::string()) + "\")"
                                           : damage + "; nothing could be read"));
    return false;
  }
  try {
    // An error while loading gives false, so the caller does not count the parts as settled.
    iHandler.LoadItemFromFileXML(root, iPath);
  } catch (const std::exception& e) {
    iHandler.ReportProblem("Error reading " + iPath + ": " + e.what());
    return false;
  }
  // A salvaged item still counts as supplied; the report only says that its end is missing.
  if (!damage.empty())
    iHandler.ReportProblem("Error reading " + iPath + ": " + damage + "; what came after the damage was skipped");
  return true;
}

}  // namespace

// The audio extension stays in the name, so "song.wav" and "song.mp3" have separate files,
// "song.wav.smd" and "song.mp3.smd".
std::string SMDSidePath(const std::string& iFilename) { return iFilename + ".smd"; }

std::string SMDCentralPath(const std::string& iFolder, const std::string& iFilename) {
  // An empty result means that no central folder is set, and the existence test then turns to the
  // file beside the audio.
  if (iFolder.empty()) return "";
  // Only the file name goes in, without its folder: "/a/song.wav" and "/b/song.wav" lead to the
  // same central file.
  return IncludeTrailingPathDelimiter(iFolder) + ExtractFileNameAnySeparator(iFilename) + ".smd";
}

std::string SMDDocumentText(IPlaylistItem& iItem) {
  ISXMLDocumentPtr document = CreateXMLDoc();
  // The item builds its element for this document, but it becomes part of the output only when it
  // is set as the root.
  ISXMLNodePtr element = iItem.SaveAsXML(document, ITEMFILTER_SIDECAR);
  document->SetDocumentElement(element);
  return document->GetXMLUTF8(true);
}

void ReadSidecarFiles(TBassMetadataHandler& iHandler, TMetadataTarget& iTarget, const std::string& iSMDFolder,
                      TMetadataParts& ioParts, TCuePositionTypes& ioMarkers) {
  const std::string filename = iTarget.Item().GetFilename();
  std::string smd = SMDCentralPath(iSMDFolder, filename);
  // The central file wins over the one beside the audio, which is looked for only when the central
  // one does not exist.
  if (!SidecarExists(smd)) smd = SMDSidePath(filename);
  if (SidecarExists(smd)) {
    // One that supplies nothing leaves everything to the later readers.
    if (ReadSMDFile(iHandler, smd)) {
      ioParts = {};
      ioMarkers = {};
    }
    // Also reached when the SMD file could not be read: the foreign formats are not tried in its
    // place.
    return;
  }
  // The order of this chain is the order of preference. A file that is found but fails to read
  // does not lead on to the next format.
  if (const std::string dbe = SidecarWithExtension(filename, ".DBE"); !dbe.empty()) {
    SidecarGuarded(iHandler, dbe, [&] { ReadDBE(iHandler, iTarget, dbe, ioParts, ioMarkers); });
  } else if (const std::string xml = SidecarWithExtension(filename, ".XML"); !xml.empty()) {
    SidecarGuarded(iHandler, xml, [&] { ReadXMLSidecar(iTarget, xml, ioParts, ioMarkers); });
  } else if (SidecarExists(filename + ".pfmd")) {
    SidecarGuarded(iHandler, filename + ".pfmd", [&] { ReadPFMD(iTarget, filename + ".pfmd", ioMarkers); });
  } else if (const std::string txt = SidecarWithExtension(filename, ".TXT"); !txt.empty()) {
    // A text file beside the audio can be anything, so it is read only when an option names its
    // layout. With both options set, the first one tested here applies.
    if (iTarget.HasOption(fioUkimediaText))
      SidecarGuarded(iHandler, txt, [&] { ReadUkimediaText(iTarget, txt, ioParts); });
    else if (iTarget.HasOption(fioZenonText))
      SidecarGuarded(iHandler, txt, [&] { ReadZenonText(iTarget, txt, ioParts, ioMarkers); });
  }
}

}  // namespace skarvel
