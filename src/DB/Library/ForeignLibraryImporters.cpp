/*
 * Imports the libraries of several other radio systems from comma text, delimited text, Access
 * tables and XML. Each importer finds the database item by the file name in the record, changes a
 * clone of it and lets ReportIfChanged compare the clone with the untouched original. The comma
 * text and Access importers only update items the database already has, while the delimited text
 * and XML importers also hand over new ones. For the text formats BeginImport must run before the
 * first ImportLine, since it fills the switches and the delimiter the lines are read with.
 */
#include "DB/Library/ForeignLibraryImporters.h"

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Import switches count as on: without a configuration the answer is true, and true is also the
// default passed for the key.
bool ReadImportSwitch(IInstanceData& iInstance, const char* iSection, const char* iKey) {
  IConfigurationPtr config = iInstance.GetConfig();
  return !config || config->ReadOnOff("Skarvel", iSection, iKey, true);
}

void SetAttribute(const IPlaylistItemPtr& iItem, const std::string& iName, const std::string& iValue) {
  iItem->GetAttributes()->SetValue(iName, iValue);
}

// A marker "<letter>=<milliseconds>" anywhere in the text, in seconds.
bool FindMarker(const std::string& iText, char iLetter, TTimeValue& oSeconds) {
  // With the letter c, "c=1500" gives 1.5 seconds. Without a match oSeconds keeps its old value,
  // so callers may use it only after a true result.
  TRegExValues m;
  if (!TryRegExMatch(iText, std::string(1, iLetter) + "=(\\d+)", m)) return false;
  oSeconds = StrToFloatDotDef(m.GetString(1), 0) / 1000.0;
  return true;
}

// The duration of a DRS time field: a time of day, 0 when it is none.
TTimeValue TimeOfDayToSeconds(const std::string& iText) {
  // The parsed time is a fraction of a day, so multiplying by 86400 gives seconds: "00:03:30" is
  // 210/86400 of a day and comes out as 210. Negative times and text that is no time end as 0.
  TDateTime value = StrToSignedTimeDef(Trim(iText), 0);
  return value <= 0 ? 0 : value * 86400.0;
}

}  // namespace

// ---------------------------------------------------------------- comma-separated

const TSAM4DBImporter::TLayout& TSAM4DBImporter::Layout() {
  // The column numbers count from 0 and must stay below the field count of 45, because ImportLine
  // checks only that count before it indexes. The -1 says that this layout has no song type
  // column.
  static const TLayout layout{45, "ID", "", 1, 14, 15, 29, 36,
                              {{"Album", 16}, {"ISRC", 21}, {"Year", 25}, {"Genre", 26}}, -1, 1};
  return layout;
}

// Supplies only another column table; the reading itself stays in TSAM4DBImporter::ImportLine,
// which asks Layout() for each line. Here a song type column exists, and the header line starts
// with "songID".
const TSAM4DBImporter::TLayout& TSAM4NewDBImporter::Layout() {
  static const TLayout layout{50, "songID", "(skipped)", 6, 1, 2, 34, 41,
                              {{"Album", 21}, {"ISRC", 26}, {"Year", 30}, {"Genre", 31}, {"Picture", 36}}, 9, 1};
  return layout;
}

// Reads the switches once for the run, so ImportLine need not ask the configuration for every
// line.
void TSAM4DBImporter::BeginImport(const TDBAccessPtr&) {
  IInstanceData& i = Instance();
  fImportArtist = ReadImportSwitch(i, "SAM4Import", "ImportArtist");
  fImportTitle = ReadImportSwitch(i, "SAM4Import", "ImportTitle");
  fImportComment = ReadImportSwitch(i, "SAM4Import", "ImportComment");
  fImportCueIn = ReadImportSwitch(i, "SAM4Import", "ImportCueIn");
  fImportRamp = ReadImportSwitch(i, "SAM4Import", "ImportRamp");
  fImportFadeOut = ReadImportSwitch(i, "SAM4Import", "ImportFadeOut");
  fImportAttributes = ReadImportSwitch(i, "SAM4Import", "ImportAttributes");
  fImportSongtype = ReadImportSwitch(i, "SAM4Import", "ImportSongtype");
}

void TSAM4DBImporter::ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine,
                                 const TItemCallback& iModified, const TItemCallback&, std::string& oProgressText) {
  const TLayout& layout = Layout();
  const std::vector<std::string> f = SplitLooseDelimitedText(iLine, ',');
  // The count must match exactly, because a shifted column would put values into the wrong
  // properties. Blanks outside quotes also end a field, so an unquoted My Song counts as two
  // fields and the line is skipped.
  if (f.size() != layout.FieldCount) {
    oProgressText = "[wrong column count]";
    Skip(std::to_string(f.size()) + " fields instead of " + std::to_string(layout.FieldCount) + "; line skipped");
    return;
  }
  // The header is known by its first field and passed over without a warning. This test comes
  // after the count check, so a header of another width is reported like any other bad line.
  if (f[0] == layout.HeaderField0) {
    oProgressText = layout.HeaderProgress;
    return;
  }
  oProgressText = f[layout.Progress];
  // Lines whose file the database does not know are skipped with a warning; this importer never
  // creates items, which is why the callback for new ones is unnamed.
  IPlaylistItemPtr found = LookupFile(iDatabase, f[layout.Filename]);
  if (!found) {
    Skip("no item has the file " + f[layout.Filename] + "; line skipped");
    return;
  }
  // The changes go into a clone, so that found keeps the stored state ReportIfChanged needs for
  // its comparison.
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(found->Clone());
  if (fImportArtist) item->SetArtist(f[layout.Artist]);
  if (fImportTitle) item->SetTitle(f[layout.Title]);
  if (fImportComment) item->SetComment(f[layout.Comment]);
  const std::string& markers = f[layout.Markers];
  // One variable serves all markers, as each is used only right after FindMarker succeeded. A
  // marker missing from the text leaves the item's cue position alone: "c=500 f=180000" sets the
  // cue-in to 0.5 and the fade-out to 180 seconds and touches neither ramp nor next start. The
  // fade-out switch governs both the f and the x marker.
  TTimeValue seconds = 0;
  if (fImportCueIn && FindMarker(markers, 'c', seconds)) item->SetCuePosition(ptCueIn, seconds);
  if (fImportRamp && FindMarker(markers, 'i', seconds)) item->SetCuePosition(ptRamp1, seconds);
  if (fImportFadeOut && FindMarker(markers, 'f', seconds)) item->SetCuePosition(ptFadeOut, seconds);
  if (fImportFadeOut && FindMarker(markers, 'x', seconds)) item->SetCuePosition(ptStartNext, seconds);
  // Unlike the markers, an empty field is written too and replaces the attribute's earlier value.
  if (fImportAttributes)
    for (const auto& [name, field] : layout.Attributes) SetAttribute(item, name, f[field]);
  if (layout.Songtype >= 0 && fImportSongtype)
    SetAttribute(item, "SAM4 Songtype", f[static_cast<size_t>(layout.Songtype)]);
  ReportIfChanged(found, item, iModified);
}

// ---------------------------------------------------------------- delimited

void TDRS2006v3DBImporter::BeginImport(const TDBAccessPtr& iDatabase) {
  // The lines name their files relative to a storage, and the first storage is taken for all of
  // them. It needs a location that can stand before a local path, so an empty or "dbserver:"
  // location ends the import before any line is read.
  TDBStorageInfoArray storages = iDatabase->GetStorages();
  fStorageLocation = storages.empty() ? std::string() : storages.front().Location;
  if (fStorageLocation.empty() || StartsTextASCII(fStorageLocation, "dbserver:"))
    throw EMessage("Cannot determine storage.");
  IInstanceData& i = Instance();
  fImportArtist = ReadImportSwitch(i, "DRS2006Import", "ImportArtist");
  fImportTitle = ReadImportSwitch(i, "DRS2006Import", "ImportTitle");
  fImportAlbum = ReadImportSwitch(i, "DRS2006Import", "ImportAlbum");
  fImportYear = ReadImportSwitch(i, "DRS2006Import", "ImportYear");
  fImportComment = ReadImportSwitch(i, "DRS2006Import", "ImportComment");
  fImportEndType = ReadImportSwitch(i, "DRS2006Import", "ImportEndType");
  fImportRamp = ReadImportSwitch(i, "DRS2006Import", "ImportRamp");
  fImportFadeOut = ReadImportSwitch(i, "DRS2006Import", "ImportFadeOut");
  fImportCategory = ReadImportSwitch(i, "DRS2006Import", "ImportCategory");
  IConfigurationPtr config = i.GetConfig();
  const std::string delimiter = config ? config->ReadString("Skarvel", "DRS2006Import", "Delimiter", ";") : ";";
  // Only the first character of the setting counts, so "||" separates at a single bar; an empty
  // setting falls back to the semicolon.
  fDelimiter = delimiter.empty() ? ';' : delimiter[0];
}

void TDRS2006v3DBImporter::ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine,
                                      const TItemCallback& iModified, const TItemCallback& iNew,
                                      std::string& oProgressText) {
  const std::vector<std::string> f = SplitLooseDelimitedText(iLine, fDelimiter);
  // Field 14 is the highest one read below, hence the minimum of 15. Further fields are ignored.
  if (f.size() < 15) {
    oProgressText = "?";
    Skip(std::to_string(f.size()) + " fields, at least 15 expected; line skipped");
    return;
  }
  oProgressText = f[1];
  // The two parts are joined without adding a separator, so the location must end with one or the
  // stored path begin with one.
  const std::string filename = fStorageLocation + StoredPathToNative(f[4]);
  IPlaylistItemPtr found = LookupFile(iDatabase, filename);
  IPlaylistItemPtr item = found ? std::dynamic_pointer_cast<IPlaylistItem>(found->Clone())
                                : CreateImportedFileItem(Instance(), filename, {});
  // A new item takes every field whatever the switches say; they only decide what may be
  // overwritten in an item the database already has. The duration has no switch and is set for new
  // items only.
  const bool all = !found;
  if (all || fImportArtist) item->SetArtist(f[0]);
  if (all || fImportTitle) item->SetTitle(f[1]);
  if (all) item->SetDuration(TimeOfDayToSeconds(f[2]));
  if (all || fImportCategory) SetAttribute(item, "DRS2006 Category", f[3]);
  if (all || fImportAlbum) SetAttribute(item, "Album", f[5]);
  if (all || fImportYear) SetAttribute(item, "Year", f[6]);
  if (all || fImportComment) item->SetComment(f[14]);
  if (all || fImportEndType) item->SetEndType(f[8]);
  if (all || fImportRamp) item->SetCuePosition(ptRamp1, TimeOfDayToSeconds(f[9]));
  if (all || fImportFadeOut) item->SetCuePosition(ptFadeOut, TimeOfDayToSeconds(f[12]));
  // A known item is reported only if a field really changed it, a new one in any case.
  if (found)
    ReportIfChanged(found, item, iModified);
  else
    iNew(item);
}

// ---------------------------------------------------------------- Access tables

bool TBaseCarmenDBImporter::FindRecordItem(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord,
                                           IPlaylistItemPtr& oFound, IPlaylistItemPtr& oItem) {
  // On success oFound is the stored item and oItem a clone to change. On failure the warning has
  // been given and oItem is not set, so callers must return at once. A table without a "path"
  // column raises an error in Text instead of skipping the record.
  oFound = LookupFile(iDatabase, iRecord.Text("path"));
  if (!oFound) {
    Skip("no item has the file " + iRecord.Text("path") + "; record skipped");
    return false;
  }
  oItem = std::dynamic_pointer_cast<IPlaylistItem>(oFound->Clone());
  return true;
}

void TCarmenDigitalDBImporter::ImportRecord(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord,
                                            const TItemCallback& iModified, const TItemCallback&,
                                            std::string& oProgressText) {
  IPlaylistItemPtr found, item;
  if (!FindRecordItem(iDatabase, iRecord, found, item)) return;
  item->SetArtist(iRecord.Text("Artiest"));
  item->SetTitle(iRecord.Text("Titel"));
  // The outro and fade-out columns count milliseconds back from the end, so they are subtracted
  // from the duration the database holds: with 200 seconds, an "Outtro" of 5000 lands at 195. The
  // table's own data never changes that duration.
  const TTimeValue duration = item->GetDuration();
  // Empty and zero numbers both read as 0 and leave the cue position as it was; this holds for all
  // four cue columns here.
  if (double v = iRecord.Number("Intro"); v > 0) item->SetCuePosition(ptRamp1, v / 1000);
  if (double v = iRecord.Number("StartPos"); v > 0) item->SetCuePosition(ptCueIn, v / 1000);
  if (double v = iRecord.Number("Outtro"); v > 0) item->SetCuePosition(ptOutro, duration - v / 1000);
  if (double v = iRecord.Number("OuttroMix"); v > 0) item->SetCuePosition(ptFadeOut, duration - v / 1000);
  item->SetExternalID(iRecord.Text("TrackID"));
  SetAttribute(item, "Composer", iRecord.Text("Componist"));
  SetAttribute(item, "Year", iRecord.Text("Jaartal"));
  SetAttribute(item, "Language", iRecord.Text("Taal"));
  SetAttribute(item, "Tempo", iRecord.Text("Tempo"));
  SetAttribute(item, "Genre", iRecord.Text("Genre"));
  ReportIfChanged(found, item, iModified);
  oProgressText = item->GetSummary();
}

void TCarmenJinglesDBImporter::ImportRecord(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord,
                                            const TItemCallback& iModified, const TItemCallback&,
                                            std::string& oProgressText) {
  IPlaylistItemPtr found, item;
  if (!FindRecordItem(iDatabase, iRecord, found, item)) return;
  // In this table "Titel" names the jingle's owner, the description is the title.
  item->SetArtist(iRecord.Text("Titel"));
  item->SetTitle(iRecord.Text("Omschrijving"));
  const TTimeValue duration = item->GetDuration();
  // The jingle cue points are set without a test for zero, unlike those of the songs: an empty
  // "Intro" puts the ramp at 0, and an empty "Outtro" or "Mix" puts its point at the full
  // duration.
  item->SetCuePosition(ptRamp1, iRecord.Number("Intro") / 1000);
  item->SetCuePosition(ptOutro, duration - iRecord.Number("Outtro") / 1000);
  item->SetCuePosition(ptFadeOut, duration - iRecord.Number("Mix") / 1000);
  item->SetExternalID(iRecord.Text("IDtext"));
  SetAttribute(item, "Tempo", iRecord.Text("Tempo"));
  SetAttribute(item, "Carmen Jingle Category", iRecord.Text("Categorie"));
  ReportIfChanged(found, item, iModified);
  oProgressText = item->GetSummary();
}

// ---------------------------------------------------------------- scheduler XML

std::string GSelectorSelectionNamespaces() {
  // The prefixes are the ones the XPath expressions in ImportWithCallback use, and the configured
  // attribute paths can use them as well; renaming one breaks both. The URIs must equal the
  // namespaces declared in the imported file, or the paths select nothing.
  static const std::pair<const char*, const char*> cNamespaces[] = {
      {"gs_pe", "PEContentSchemaGS"},       {"gs_sl", "SLContentSchemaGS"},
      {"gs_g", "GlobalSettingsSchemaGS"},   {"gs_s", "SongSchemaGS"},
      {"gs_l", "LinkSchemaGS"},             {"gs_b", "BreakSchemaGS"},
      {"gs_st", "StationSchemaGS"},         {"gs_n", "NoteSchemaGS"},
      {"gs_err", "OperationStatusSchemaGS"}, {"gs_sch", "ScheduleSchemaGS"},
      {"gs_spot", "SpotSchemaGS"},          {"gs_control", "ControlSchemaGS"},
      {"gs_pol", "PolicySchemaGS"},         {"gs_syncpol", "SynchronizationPolicySchemaGS"},
      {"gs_root", "GSelectorSchemaGS"}};
  std::string result;
  // Builds one text of declarations parted by blanks, starting xmlns:gs_pe="PEContentSchemaGS"
  // xmlns:gs_sl="SLContentSchemaGS".
  for (const auto& [prefix, uri] : cNamespaces) {
    if (!result.empty()) result += ' ';
    result += std::string("xmlns:") + prefix + "=\"" + uri + "\"";
  }
  return result;
}

// Loads the XML document as a whole and walks its song or link entries, IsLink() choosing which.
// As it replaces the shared reading loop, it has to keep fRecordName and the progress up to date
// itself.
void TGSelectorDBImporter::ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename,
                                              const TItemCallback& iModified, const TItemCallback& iNew,
                                              const IProgressIndicatorPtr& iProgressIndicator) {
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  // Each configured line pairs an attribute name with the XPath, relative to the entry, that its
  // value is read from. The list is read once and applied to every entry.
  std::vector<std::pair<std::string, std::string>> attributeMap;
  if (IConfigurationPtr config = Instance().GetConfig())
    if (IStringsPtr values = config->ReadSectionValues("Skarvel", "GSelectorImportAttributes"))
      for (int i = 0; i < values->GetCount(); ++i)
        attributeMap.emplace_back(values->GetName(i), values->GetValueFromIndex(i));
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  // Has to come before the first SelectNodes, whose paths already use these prefixes.
  document->SetSelectionNamespaces(GSelectorSelectionNamespaces());
  ISXMLNodeListPtr entries = document->GetDocumentElement()->SelectNodes(
      IsLink() ? "/gs_root:GSelector/gs_l:Link" : "/gs_root:GSelector/gs_s:Song");
  ISimpleProgressIndicatorAccessPtr progress = indicator->StartSimpleProgress(entries->GetCount(), rmNumber);
  int number = 0;
  for (const ISXMLNodePtr& entry : entries) {
    // Skipped entries are counted too, so the number in a warning is the entry's position among
    // the selected ones.
    fRecordName = "Entry " + std::to_string(++number);
    ISXMLNodePtr media = entry->SelectNode("gs_pe:Media");
    const std::string filename = media ? media->GetAttribute("fileName") : std::string();
    progress->SetCurrentItem(filename);
    // A missing media element and a missing file name both arrive here as an empty name; the
    // warning tells them apart. The step before continue keeps the progress in line with the entry
    // count.
    if (filename.empty()) {
      Skip(media ? "no file name; entry skipped" : "no media element; entry skipped");
      progress->StepIt();
      continue;
    }
    IPlaylistItemPtr found = LookupFile(iDatabase, filename);
    IPlaylistItemPtr item =
        found ? std::dynamic_pointer_cast<IPlaylistItem>(found->Clone()) : CreateNewFileItem(filename);
    item->SetExternalID(media->GetAttribute("ID"));
    // Links become jingles and lose any artist the stored item had; songs keep their item type. A
    // missing title or artist element leaves the item's present text.
    if (IsLink()) {
      item->SetItemType(pitJingle);
      item->SetArtist("");
      if (ISXMLNodePtr title = entry->SelectNode("gs_l:Title")) item->SetTitle(title->GetAttribute("name"));
    } else {
      if (ISXMLNodePtr artist = entry->SelectNode("gs_s:Artist")) item->SetArtist(artist->GetAttribute("name"));
      if (ISXMLNodePtr title = entry->SelectNode("gs_s:Title")) item->SetTitle(title->GetAttribute("name"));
    }
    // Cue points and end type are taken over without switches, for known and new items alike.
    item->SetCuePosition(ptRamp1, StrToDuration(media->GetAttribute("intro1")));
    item->SetCuePosition(ptRamp2, StrToDuration(media->GetAttribute("intro2")));
    item->SetCuePosition(ptRamp3, StrToDuration(media->GetAttribute("intro3")));
    item->SetCuePosition(ptHookIn, StrToDuration(media->GetAttribute("hookStart")));
    item->SetCuePosition(ptHookFade, StrToDuration(media->GetAttribute("hookEnd")));
    item->SetEndType(media->GetAttribute("ending"));
    for (const auto& [name, path] : attributeMap) {
      ISXMLNodePtr node = entry->SelectNode(path);
      // A path that selects nothing leaves the attribute as it is, while an element with empty
      // text overwrites it.
      if (!node) continue;
      // This reserved name sets the item's icon instead of an attribute. The icon data is emptied
      // first, so that no earlier picture stays beside the new file name.
      if (name == "$ICONFILENAME") {
        item->SetIconData({});
        item->SetIconFilename(node->GetNodeText());
      } else {
        SetAttribute(item, name, node->GetNodeText());
      }
    }
    if (found)
      ReportIfChanged(found, item, iModified);
    else
      iNew(item);
    progress->StepIt();
  }
  // Keeps a later warning from being labelled with the last entry.
  fRecordName.clear();
}

}  // namespace skarvel
