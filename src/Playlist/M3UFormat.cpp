/*
 * Writes playlists as M3U text and reads such text back into playlist items. On export the list is
 * walked recursively into a vector of lines. On import DoLoadPlaylist reads the file's lines,
 * passes the audio files among them to ReadFilesAhead and lets LoadFromM3UData feed one line at a
 * time to HandleLine. Nested containers call LoadFromM3UData again on the same line cursor, so
 * each level goes on where the inner one stopped. Settings lines collect in a TPending that
 * AddItem spends on the next item. A per-thread stack of open files stops lists that include
 * themselves.
 */
#include "Playlist/M3UFormat.h"

#include <cmath>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistLoadResult.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// The patterns in HandleLine and ReadRegionContainer spell this prefix out again, so a change here
// has to be made there too, or exported lines are not recognised on import.
constexpr const char* SYSTEM_PREFIX = "#Skarvel";
constexpr const char* ERROR_TITLE_PREFIX = "M3U IMPORT ERROR: ";
// Deeper nesting is refused: each level is a stack frame of the reader, and
// walking the result holds two locks per level.
constexpr int MAX_NESTING = 16;
// Likewise for lists that include lists that include lists.
constexpr size_t MAX_INCLUDE_DEPTH = 16;

// The M3U files being read by this thread, outermost first: an include of
// one of them would read itself for ever.
thread_local std::vector<std::string> tIncludeStack;

// Keeps one entry on tIncludeStack for as long as it lives, also when loading raises. It cannot be
// copied, because a second destructor would pop an entry that belongs to an outer list.
class TIncludeGuard {
 public:
  explicit TIncludeGuard(std::string iPath) {
    tIncludeStack.push_back(std::move(iPath));
  }
  ~TIncludeGuard() { tIncludeStack.pop_back(); }
  TIncludeGuard(const TIncludeGuard&) = delete;
  TIncludeGuard& operator=(const TIncludeGuard&) = delete;
};

// Gives different spellings of one file the same text, so that "a/../list.m3u" and "list.m3u"
// compare equal. weakly_canonical also accepts a path whose last parts do not exist; if an error
// is reported, the name is only normalised as text.
std::string IdentityOf(const std::string& iFilename) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(iFilename, error), error);
  return error ? fs::path(iFilename).lexically_normal().string() : path.string();
}

bool IsBeingRead(const std::string& iIdentity) {
  for (const std::string& reading : tIncludeStack)
    if (reading == iIdentity) return true;
  return false;
}

// Whole milliseconds as seconds; negative values count as 0.
TTimeValue MillisecondsField(const std::string& iText) {
  int32_t value = 0;
  if (!TryStrToInt32(iText, value)) throw EConvertError("'" + iText + "' is not a valid integer value");
  return value < 0 ? 0 : value / 1000.0;
}

std::string FormatSlot(TDateTime iSlot) {
  // A slot of zero gives an empty field, which leaves two spaces in a row in the BEGINADCONTAINER
  // line; the importer's pattern allows for that.
  if (iSlot == 0) return {};
  const TDateTimeParts p = DecodeDateTime(iSlot);
  char text[32];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return text;
}

// Cuts the fraction off, so 59.9 becomes 59; ExtInfSeconds rounds up instead.
int WholeSeconds(TTimeValue iSeconds) { return static_cast<int>(std::trunc(iSeconds)); }

// The length shortened to the fade end and then to the cue out, each only when
// it lies inside; rounded up to whole seconds.
int ExtInfSeconds(const IPlaylistItemPtr& iItem) {
  // With a duration of 200, a fade end at 190 and a cue out at 185.2 the length drops to 190, then
  // to 185.2, and 186 is returned. A position of 0 or less counts as not set.
  TTimeValue length = iItem->GetDuration();
  for (TCuePositionType type : {ptFadeEnd, ptCueOut}) {
    const TTimeValue position = iItem->GetCuePosition(type);
    if (position > 0 && position < length) length = position;
  }
  // Stored seconds carry binary noise; 180 must not become 181.
  return static_cast<int>(std::ceil(length - 1e-7));
}

TPlaylistItemType SPLItemType(const std::string& iField) {
  int32_t value = 0;
  if (!TryStrToInt32(iField, value)) return pitUnknown;
  switch (value) {
    case 0:
    case 7:
    case 8:
      return pitMusic;
    case 1:
    case 2:
      return pitJingle;
    case 3:
      return pitBreak;
    case 5:
      return pitDummy;
    case 6:
    case 9:
      return pitVoice;
    case 10:
    case 11:
      return pitAdvertising;
    default:
      return pitUnknown;
  }
}

}  // namespace

std::string URLDecode(const std::string& iText) {
  std::string result;
  result.reserve(iText.size());
  for (size_t i = 0; i < iText.size(); ++i) {
    // Both digits must be there, so a "%" at the end of the text or before other characters is
    // kept. The casts matter because isxdigit is undefined for negative char values.
    if (iText[i] == '%' && i + 2 < iText.size() && std::isxdigit(static_cast<unsigned char>(iText[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(iText[i + 2]))) {
      result += static_cast<char>(std::stoi(iText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += iText[i];
    }
  }
  return result;
}

// ---------------------------------------------------------------- export

void TBaseM3UPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                            const IProgressIndicatorPtr&) {
  std::vector<std::string> lines;
  if (fExtM3U) lines.push_back("#EXTM3U");
  SaveAsM3UData(iPlaylist, lines);
  WriteTextFileLines(iFilename, lines, fEncoding);
}

// Tests each item against its possible interfaces in turn and writes the form of the first that
// fits; an item that fits none is left out without a message. The forms must stay readable by the
// patterns in HandleLine.
void TBaseM3UPlaylistExporter::SaveAsM3UData(const IPlaylistPtr& iPlaylist, std::vector<std::string>& ioLines) {
  const std::string prefix = std::string(SYSTEM_PREFIX) + " ";
  TReadScope read(*iPlaylist);
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = iPlaylist->GetItem(i);
    const std::string title = item->GetTitle();
    if (IFilePlaylistItemPtr file = item->AsFile()) {
      if (fExtM3U) {
        const std::string artist = item->GetArtist();
        ioLines.push_back("#EXTINF:" + std::to_string(ExtInfSeconds(item)) + "," +
                          (artist.empty() ? title : artist + " - " + title));
      }
      ioLines.push_back(file->GetFilename());
    } else if (std::dynamic_pointer_cast<IBreakPlaylistItem>(item)) {
      ioLines.push_back(prefix + "BREAK " + title);
    } else if (std::dynamic_pointer_cast<IDummyPlaylistItem>(item)) {
      ioLines.push_back(prefix + "DUMMY " + std::to_string(WholeSeconds(item->GetDuration())) + " " + title);
    } else if (auto command = std::dynamic_pointer_cast<ICommandPlaylistItem>(item)) {
      ioLines.push_back(prefix + "COMMAND [" + title + "] " + command->GetCommand());
    } else if (std::dynamic_pointer_cast<ISilencePlaylistItem>(item)) {
      ioLines.push_back(prefix + "SILENCE " + std::to_string(WholeSeconds(item->GetDuration())) + " " + title);
    } else if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(item)) {
      ioLines.push_back(prefix + "STREAM " + std::to_string(WholeSeconds(item->GetDuration())) + " [" + title + "] " +
                        stream->GetURL());
    } else if (auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item)) {
      ioLines.push_back(prefix + "BEGINREGIONCONTAINER " + title);
      // The counter is an int because a uint8_t could never exceed 255 and the loop would not end.
      // Regions without content get no lines.
      for (int region = 1; region <= 255; ++region) {
        if (!regions->HasContent(static_cast<uint8_t>(region))) continue;
        ioLines.push_back(prefix + "BEGINREGION " + std::to_string(region));
        SaveAsM3UData(regions->GetContent(static_cast<uint8_t>(region)), ioLines);
        ioLines.push_back(prefix + "ENDREGION");
      }
      ioLines.push_back(prefix + "ENDREGIONCONTAINER");
    } else if (auto ad = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(item)) {
      ioLines.push_back(prefix + "BEGINADCONTAINER \"" + title + "\" " + FormatSlot(ad->GetAdSlot()) + " " +
                        std::to_string(ad->GetAdBlock()));
      SaveAsM3UData(ad->GetPlaylist(), ioLines);
      ioLines.push_back(prefix + "ENDADCONTAINER");
    } else if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item)) {
      ioLines.push_back(prefix + "BEGINCONTAINER " + title);
      SaveAsM3UData(container->GetPlaylist(), ioLines);
      ioLines.push_back(prefix + "ENDCONTAINER");
    }
  }
}

// ---------------------------------------------------------------- import

struct TBaseM3UPlaylistImporter::TPending {
  // Holds what settings lines said until an item takes it. pitUnknown and a FixTime of -1 mean
  // "not given"; 0 would not do for the time, since AddItem applies it as a valid one.
  bool HasColor = false;
  TColor Color = 0;
  TPlaylistItemType ItemType = pitUnknown;
  TDateTime FixTime = -1;
  enum { None, DialectA, DialectB } ExtInf = None;
  std::string ExtInfData;
  TTimeValue ExtInfDuration = 0;
};

IPlaylistExporterPtr TBaseM3UPlaylistImporter::CreateExporter() {
  return CreateInstanceObject<TM3UPlaylistExporter>(Instance());
}

IPlaylistPtr TBaseM3UPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  const std::string identity = IdentityOf(iFilename);
  // The check comes before the try block, so its message leaves this method as it is, while errors
  // raised inside are replaced by one that names the file.
  if (IsBeingRead(identity)) throw Exception("Playlist includes itself: " + iFilename);
  TIncludeGuard guard(identity);
  try {
    IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
    TLines lines;
    lines.Items = ReadTextFileLines(iFilename, fEncoding);
    // Relative names are resolved here, not through the process's current folder.
    fFolder = ListFolder(iFilename);
    ReadFilesAhead(FilesOfLines(lines.Items));
    LoadFromM3UData(result, lines);
    return result;
  } catch (const std::exception&) {
    throw Exception("Error loading " + iFilename);
  }
}

// The file lines with the tasks their items are read with: a file after an
// EXTINF line that gives cue points is read without searching them.
std::vector<std::pair<std::string, TFileImportTasks>> TBaseM3UPlaylistImporter::FilesOfLines(
    const std::vector<std::string>& iLines) {
  // Looks through all lines once before any item is made. Decoding, expansion and the choice of
  // tasks follow the file branch of HandleLine, so that what is read ahead fits what is asked for
  // later; keep the two in step.
  std::vector<std::pair<std::string, TFileImportTasks>> files;
  TFileImportTasks withoutCues = fFileImportTasks;
  withoutCues.Exclude(fitAutoCue);
  bool cuesGiven = false;
  TRegExValues m;
  for (const std::string& raw : iLines) {
    if (raw.empty()) continue;
    if (raw[0] == '#') {
      const std::string line = Trim(raw);
      if (line.rfind("#EXTINF:", 0) == 0)
        cuesGiven = cuesGiven || TryRegExMatch(line, R"(^#EXTINF:SPL:(.*))", m) ||
                    TryRegExMatch(line, R"(^#EXTINF:(\d+\.\d+),\|(.*))", m);
      continue;
    }
    try {
      files.emplace_back(ExpandFilename(fURLEncoded ? URLDecode(raw) : raw),
                         cuesGiven ? withoutCues : fFileImportTasks);
    } catch (const std::exception&) {
      // The line itself says what is wrong with it.
    }
    cuesGiven = false;
  }
  return files;
}

std::string TBaseM3UPlaylistImporter::ExpandFilename(const std::string& iName) {
  return ExpandListFilename(fFolder, iName);
}

// Builds a placeholder that keeps the faulty line visible: the line goes into the title, the
// reason into an attribute and into the warnings. Adding it to a playlist is left to the caller.
IPlaylistItemPtr TBaseM3UPlaylistImporter::CreateLineErrorItem(const std::string& iRaw, const std::string& iMessage) {
  AddWarning(iMessage);
  IPlaylistItemPtr item = Instance().GetFactory().CreateDummyPlaylistItem();
  item->SetTitle(ERROR_TITLE_PREFIX + iRaw);
  item->GetAttributes()->Add("Error Message=" + iMessage);
  return item;
}

// Puts one item into the list and spends the pending settings on it. Colour and type are set
// before the item is added, fix time and EXTINF data after it, so an unreadable EXTINF field
// leaves the item in the list, followed by an error item.
void TBaseM3UPlaylistImporter::AddItem(const IPlaylistPtr& iResult, const IPlaylistItemPtr& iItem,
                                       TPending& ioPending) {
  if (ioPending.HasColor) iItem->SetColor(ioPending.Color);
  if (ioPending.ItemType != pitUnknown) iItem->SetItemType(ioPending.ItemType);
  iResult->Add(iItem);
  if (ioPending.FixTime >= 0) {
    iItem->SetTiming(timHard);
    iItem->SetFixTime(ioPending.FixTime);
  }
  // Cleared before the fields are parsed, because parsing can raise. LoadFromM3UData then passes
  // the same TPending to AddItem for the error item; with the data still there, the bad field
  // could raise again, this time outside the try block.
  const TPending pending = ioPending;
  ioPending = TPending();
  if (pending.ExtInf == TPending::None) return;
  const std::vector<std::string> f = SplitFields(pending.ExtInfData, '|');
  if (pending.ExtInf == TPending::DialectA) {
    // "Artist|Title|215.3|x|500|12000|210000" gives a duration of 215.3 s and, on a cueable item,
    // cue in at 0.5 s, ramp at 12 s and fade out at 210 s; the fourth field is not used. With
    // fewer fields none of them is applied.
    if (f.size() < 7) return;
    iItem->SetArtist(f[0]);
    iItem->SetTitle(f[1]);
    iItem->SetDuration(StrToFloatDotDef(f[2], iItem->GetDuration()));
    if (iItem->IsCueable()) {
      iItem->SetCuePosition(ptCueIn, MillisecondsField(f[4]));
      iItem->SetCuePosition(ptRamp1, MillisecondsField(f[5]));
      iItem->SetCuePosition(ptFadeOut, MillisecondsField(f[6]));
    }
    return;
  }
  if (f.size() < 15) return;
  iItem->SetDuration(pending.ExtInfDuration);
  iItem->SetArtist(f[0]);
  iItem->SetTitle(f[1]);
  iItem->GetAttributes()->SetValue("SPL Category", f[2]);
  iItem->SetItemType(SPLItemType(f[6]));
  if (iItem->IsCueable()) {
    iItem->SetCuePosition(ptRamp1, MillisecondsField(f[7]));
    iItem->SetCuePosition(ptCueIn, MillisecondsField(f[10]));
    iItem->SetCuePosition(ptStartNext, MillisecondsField(f[12]));
    const TTimeValue startNext = iItem->GetCuePosition(ptStartNext);
    // Unlike its neighbours this field is in seconds and counts from the start-next point: 200000
    // in f[12] and 2.5 in f[11] put the fade out at 202.5 s.
    const double fadeAfter = StrToFloatDotDef(f[11], 0);
    if (startNext > 0 && fadeAfter > 0) iItem->SetCuePosition(ptFadeOut, startNext + fadeAfter);
    iItem->SetCuePosition(ptOutro, MillisecondsField(f[14]));
  }
}

// Runs one nesting level. Levels share ioLines but not the pending settings, so a colour set
// inside a container never reaches an item outside it, and one set before a container waits until
// the content has been read.
TBaseM3UPlaylistImporter::TEndReason TBaseM3UPlaylistImporter::LoadFromM3UData(const IPlaylistPtr& iResult,
                                                                                TLines& ioLines, int iDepth) {
  // One change per level: a container told of every single item would lay
  // its content out anew each time.
  TUpdateScope update(*iResult);
  TPending pending;
  while (!ioLines.AtEnd()) {
    // The position moves on before the line is handled, so a line that raises is not read twice
    // and nested levels start behind the begin line.
    const std::string raw = ioLines.Items[ioLines.Next++];
    if (raw.empty()) continue;
    TEndReason end = erEndOfLines;
    try {
      if (HandleLine(iResult, ioLines, iDepth, raw, pending, end)) return end;
    } catch (const std::exception& e) {
      // A worker told to end (the program stops) reads no further: an error
      // item for each line left would only keep the stop waiting.
      if (TSimpleThread* thread = TSimpleThread::Current(); thread && thread->Terminated()) throw;
      AddItem(iResult, CreateLineErrorItem(raw, e.what()), pending);
    }
  }
  return erEndOfLines;
}

// True when the line ends this level.
bool TBaseM3UPlaylistImporter::HandleLine(const IPlaylistPtr& iResult, TLines& ioLines, int iDepth,
                                          const std::string& iRaw, TPending& ioPending, TEndReason& oEnd) {
  // Tries the line forms in turn; a line that fits none is a comment if it starts with "#" and a
  // file name otherwise. An exception raised here normally becomes an error item in
  // LoadFromM3UData.
  const std::string line = Trim(iRaw);
  const bool system = line.rfind(SYSTEM_PREFIX, 0) == 0;
  TRegExValues m;
  const auto match = [&](const char* iPattern) { return system && TryRegExMatch(line, iPattern, m); };
  const auto ends = [&](TEndReason iReason) {
    // In the file itself an end line has nothing to end: everything after it would be lost.
    if (iDepth == 0) throw Exception("End line without a begin line");
    oEnd = iReason;
    return true;
  };
  const auto checkDepth = [&] {
    // The file is level 0, so a begin line at level 14 still opens level 15 and one at level 15 is
    // refused.
    if (iDepth + 1 >= MAX_NESTING) throw Exception("Containers nested too deeply");
  };
  IFactory& factory = Instance().GetFactory();

  if (match(R"(^#Skarvel\s+ENDCONTAINER)")) return ends(erEndContainer);
  if (match(R"(^#Skarvel\s+BEGINCONTAINER(\s+(.*))?)")) {
    checkDepth();
    IContainerPlaylistItemPtr container = factory.CreateContainerPlaylistItem();
    container->SetTitle(m.GetString(2));
    // The return value is not looked at: any end line closes the innermost open level, and a
    // container whose end line is missing ends with the file and is still added.
    LoadFromM3UData(container->GetPlaylist(), ioLines, iDepth + 1);
    AddItem(iResult, container, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+ENDADCONTAINER)")) return ends(erEndAdContainer);
  // An empty slot field is what the writer makes of a slot of zero.
  if (match(R"re(^#Skarvel\s+BEGINADCONTAINER "(.*)" (\S*) (\d+)$)re")) {
    checkDepth();
    auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(factory.CreateAdContainerPlaylistItem());
    if (!container) throw EIntfCastError("Interface not supported");
    container->SetTitle(m.GetString(1));
    container->SetAdSlot(ISO8601ToDateTime(m.GetString(2), 0));
    int32_t block = 0;
    if (!TryStrToInt32(m.GetString(3), block)) throw EConvertError("Invalid block number: " + m.GetString(3));
    container->SetAdBlock(block);
    LoadFromM3UData(container->GetPlaylist(), ioLines, iDepth + 1);
    AddItem(iResult, container, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+ENDREGIONCONTAINER$)")) return ends(erEndRegionContainer);
  if (match(R"(^#Skarvel\s+ENDREGION$)")) return ends(erEndRegion);
  if (match(R"(^#Skarvel\s+BEGINREGIONCONTAINER(\s+(.*))?)")) {
    checkDepth();
    std::vector<IPlaylistItemPtr> errors;
    IPlaylistItemPtr container = ReadRegionContainer(m.GetString(2), ioLines, iDepth, errors);
    // Pending data waits for the next item.
    iResult->Add(container);
    for (const IPlaylistItemPtr& error : errors) iResult->Add(error);
    return false;
  }
  const bool dummy = match(R"(^#Skarvel\s+DUMMY(\s+(\S+)(\s+(\S+.*))?)?)");
  // The second pattern is tried only if the first failed, so m still holds the groups of the DUMMY
  // line when dummy is true.
  if (dummy || match(R"(^#Skarvel\s+SILENCE(\s+(\S+)(\s+(\S+.*))?)?)")) {
    IPlaylistItemPtr item = dummy ? factory.CreateDummyPlaylistItem() : factory.CreateSilencePlaylistItem();
    if (!m.GetString(2).empty()) item->SetDuration(StrToDuration(m.GetString(2)));
    if (!m.GetString(3).empty()) item->SetTitle(m.GetString(4));
    AddItem(iResult, item, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+BREAK(\s+(\S+.*))?)")) {
    IPlaylistItemPtr item = factory.CreateBreakPlaylistItem();
    if (!m.GetString(2).empty()) item->SetTitle(m.GetString(2));
    AddItem(iResult, item, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+COMMAND\s+(\[(.*)\]\s+)?(.*))")) {
    auto item = std::dynamic_pointer_cast<ICommandPlaylistItem>(factory.CreateCommandPlaylistItem());
    if (!item) throw EIntfCastError("Interface not supported");
    item->SetCommand(m.GetString(3));
    if (!m.GetString(2).empty()) item->SetTitle(m.GetString(2));
    AddItem(iResult, item, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+STREAM\s+(\S+)\s+(\[(.*)\]\s+)?(.*))")) {
    auto item = std::dynamic_pointer_cast<IStreamPlaylistItem>(factory.CreateStreamPlaylistItem());
    if (!item) throw EIntfCastError("Interface not supported");
    // "-" stands for a duration that is not given; the item then keeps its own.
    if (m.GetString(1) != "-") item->SetDuration(StrToDuration(m.GetString(1)));
    item->SetTitle(!m.GetString(3).empty() ? m.GetString(3) : m.GetString(4));
    item->SetURL(m.GetString(4));
    AddItem(iResult, item, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+ID\s+(\S+)(\s+(.*))?)")) {
    // The text after the ID names a database by its unique ID; without it fItemLookup is used.
    IItemLookupPtr lookup;
    if (!m.GetString(3).empty()) {
      if (std::shared_ptr<IDatabaseList> databases = Instance().GetDatabases())
        lookup = std::dynamic_pointer_cast<IItemLookup>(databases->FindByUniqueID(m.GetString(3)));
    } else {
      lookup = fItemLookup;
    }
    IPlaylistItemPtr error;
    // This error item and the one for a failed lookup go straight into the list: no warning is
    // recorded here and pending settings stay for the next item.
    if (!lookup) {
      error = factory.CreateDummyPlaylistItem();
      error->SetTitle("Invalid database");
      error->SetArtist("Error");
      iResult->Add(error);
      return false;
    }
    IPlaylistItemPtr item;
    try {
      item = lookup->LookupByID(m.GetString(1));
    } catch (const std::exception& e) {
      error = factory.CreateDummyPlaylistItem();
      error->SetTitle(e.what());
      error->SetArtist("Error");
      iResult->Add(error);
      return false;
    }
    if (!item) throw Exception("Item not found: " + m.GetString(1));
    AddItem(iResult, item, ioPending);
    return false;
  }
  if (match(R"(^#Skarvel\s+INCLUDE\s+(.*))")) {
    const std::string filename = ExpandFilename(m.GetString(1));
    if (IsBeingRead(IdentityOf(filename))) throw Exception("Playlist includes itself: " + filename);
    // The stack already holds the file this line stands in, so 16 lists can be open at once and
    // the seventeenth is refused.
    if (tIncludeStack.size() >= MAX_INCLUDE_DEPTH) throw Exception("Playlists included too deeply: " + filename);
    IPlaylistPtr included = factory.CreatePlaylist();
    try {
      // Passes fItemLookup on for ID lines in the included list. Pending settings are not touched
      // and wait for the next item after it.
      included->LoadFromFileEx(filename, fItemLookup, nullptr);
    } catch (const EDamagedPlaylistFile&) {
      // What could be read stays; the line says what was lost.
      iResult->Append(included, true);
      throw;
    }
    iResult->Append(included, true);
    return false;
  }
  if (match(R"(^#Skarvel\s+FIXTIME\s+(\d\d):(\d\d):(\d\d)(\s+(.*))?)")) {
    TDateTimeParts parts;
    parts.Hour = std::stoi(m.GetString(1));
    parts.Minute = std::stoi(m.GetString(2));
    parts.Second = std::stoi(m.GetString(3));
    TDateTime time = 0;
    if (parts.Hour > 23 || !TryEncodeDateTime(parts, time)) throw EConvertError("Invalid time: " + line);
    ioPending.FixTime = time;
    return false;
  }
  if (match(R"(^#Skarvel\s+COLOR\s+(#([0-9a-fA-F]){6})$)")) {
    TColor color = 0;
    if (!TryHTMLToColor(m.GetString(1), color)) throw EConvertError("Invalid colour: " + m.GetString(1));
    ioPending.HasColor = true;
    ioPending.Color = color;
    return false;
  }
  if (match(R"(^#Skarvel\s+TYPE\s+(\S+))")) {
    // An unknown key gives pitUnknown, which AddItem treats as no type given.
    ioPending.ItemType = TEnum<TPlaylistItemType>::FromKey(m.GetString(1), pitUnknown);
    return false;
  }
  // A common line such as "#EXTINF:215,Artist - Title" fits neither dialect, falls through to the
  // test for "#" and is skipped. The second dialect needs a decimal fraction and a bar, as in
  // "#EXTINF:215.30,|Artist|Title|...".
  if (line.rfind("#EXTINF:", 0) == 0) {
    if (TryRegExMatch(line, R"(^#EXTINF:SPL:(.*))", m)) {
      ioPending.ExtInf = TPending::DialectA;
      ioPending.ExtInfData = m.GetString(1);
      return false;
    }
    if (TryRegExMatch(line, R"(^#EXTINF:(\d+\.\d+),\|(.*))", m)) {
      ioPending.ExtInf = TPending::DialectB;
      ioPending.ExtInfDuration = StrToFloatDotDef(m.GetString(1), 0);
      ioPending.ExtInfData = m.GetString(2);
      return false;
    }
  }
  // LoadFromM3UData skips empty lines, so the first character exists. The untrimmed line is used
  // from here on, since blanks at either end may belong to the file name.
  if (iRaw[0] == '#') return false;

  const std::string name = ExpandFilename(fURLEncoded ? URLDecode(iRaw) : iRaw);
  IPlaylistItemPtr item;
  if (ioPending.ExtInf == TPending::None) {
    item = CreateItemFromFile(name);
  } else {
    // AddItem takes the cue points from the EXTINF data, so searching the audio for them would be
    // wasted.
    TFileImportTasks tasks = fFileImportTasks;
    tasks.Exclude(fitAutoCue);
    item = CreateItemFromFileWithTasks(name, tasks);
  }
  AddItem(iResult, item, ioPending);
  return false;
}

// Reads the regions of one container up to its end line. Lines between the regions are skipped;
// those inside a region go through LoadFromM3UData one level deeper.
IPlaylistItemPtr TBaseM3UPlaylistImporter::ReadRegionContainer(const std::string& iTitle, TLines& ioLines, int iDepth,
                                                               std::vector<IPlaylistItemPtr>& oErrors) {
  auto container =
      std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(Instance().GetFactory().CreateRegionContainerPlaylistItem());
  if (!container) throw EIntfCastError("Interface not supported");
  container->SetTitle(iTitle);
  while (!ioLines.AtEnd()) {
    const std::string raw = ioLines.Items[ioLines.Next++];
    const std::string line = Trim(raw);
    if (line == "#Skarvel ENDREGIONCONTAINER") break;
    TRegExValues m;
    if (!TryRegExMatch(line, R"(^#Skarvel BEGINREGION (\d+))", m)) continue;
    int32_t region = -1;
    IPlaylistPtr content;
    // 0, 300 and numbers too large for int32_t are all refused here.
    if (TryStrToInt32(m.GetString(1), region) && region >= 1 && region <= 255) {
      content = container->GetContent(static_cast<uint8_t>(region));
    } else {
      // The region's lines are still read, so that its end line ends it, not the container.
      content = Instance().GetFactory().CreatePlaylist();
      oErrors.push_back(CreateLineErrorItem(raw, "Invalid region number: " + m.GetString(1)));
    }
    // A region whose end line is missing ends with its container.
    if (LoadFromM3UData(content, ioLines, iDepth + 1) == erEndRegionContainer) break;
  }
  return container;
}

}  // namespace skarvel
