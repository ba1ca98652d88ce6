/*
 * Loads and saves playlists as XML or JSON, exports a playlist together with the files it names,
 * and registers the importers and exporters with the factory. An importer asks the factory for an
 * empty playlist, fills it from the parsed text and then fetches file tags for untitled items, a
 * step that needs usable file names and so comes after paths are rebuilt. Text that does not parse
 * is reported through NoteDamage and whatever could be kept is returned, while a file that parses
 * but holds no playlist raises an exception. The package importer alone keeps state between calls:
 * the document parsed in BeginImport, which the later part loads query.
 */
#include "Playlist/PlaylistFiles.h"

#include <filesystem>
#include <set>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Playlist/FileNames.h"
#include "Playlist/LineImporters.h"
#include "Playlist/M3UFormat.h"
#include "Playlist/PrintExport.h"

namespace skarvel {

namespace {

// Both the root name TryParse insists on and the tag the salvage closes a cut text with, so the
// two must stay the same.
constexpr const char* PLAYLIST_ELEMENT = "Playlist";
// A damaged file is cut back at most this many closing tags before it counts as unreadable.
constexpr int MAX_SALVAGE_TRIES = 2000;

// The bytes are passed on as they are, without converting the encoding; that is left to the
// parser.
std::string ReadText(const std::string& iFilename) {
  const TBytes bytes = LoadBytesFromFile(iFilename);
  return std::string(bytes.begin(), bytes.end());
}

// Turns a parse failure into nullptr, so the salvage can try one cut after another. A text that
// parses but has another root element counts as a failure too.
ISXMLDocumentPtr TryParse(const std::string& iText) {
  try {
    ISXMLDocumentPtr document = CreateXMLDocFromXML(iText);
    if (document->GetDocumentElement() && document->GetDocumentElement()->GetNodeName() == PLAYLIST_ELEMENT)
      return document;
  } catch (const std::exception&) {
  }
  return nullptr;
}

// The longest start of a damaged playlist text that, closed after one of its
// closing tags, is a whole playlist; nullptr when none is.
ISXMLDocumentPtr SalvagePlaylistXML(const std::string& iText) {
  // Example: <Playlist><A></A><B></B><C is first cut after </B>. With the closing tag added it
  // parses, and A and B are kept while the torn C is lost. A cut after a closing tag inside an
  // item leaves that item open, so the parse fails and the search moves one closing tag further
  // back.
  const std::string closing = std::string("</") + PLAYLIST_ELEMENT + ">";
  size_t from = iText.size();
  for (int tries = 0; tries < MAX_SALVAGE_TRIES && from > 0; ++tries) {
    // Starting one character before the previous find makes each round move towards the start of
    // the text. A find at position 0 ends the loop, because from - 1 would wrap around there.
    const size_t at = iText.rfind("</", from - 1);
    if (at == std::string::npos) break;
    from = at;
    const size_t end = iText.find('>', at);
    // The text may end in the middle of a closing tag, such as </Tit, which gives nothing to cut
    // after; an earlier tag is tried instead.
    if (end == std::string::npos) continue;
    if (auto document = TryParse(iText.substr(0, end + 1) + closing)) return document;
  }
  // Not one item survived: the playlist's own start tag may still have.
  const size_t start = iText.find(std::string("<") + PLAYLIST_ELEMENT);
  if (start == std::string::npos) return nullptr;
  const size_t end = iText.find('>', start);
  if (end == std::string::npos) return nullptr;
  // A self-closing start tag is already a whole, empty playlist; a closing tag after it would make
  // the text malformed.
  if (iText[end - 1] == '/') return TryParse(iText.substr(0, end + 1));
  return TryParse(iText.substr(0, end + 1) + closing);
}

// The facade writes a temporary file and renames it.
void SavePlaylistXML(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const std::string& iFilename) {
  // The document has to exist before the playlist is saved, because SaveAsXML is given it to build
  // the node that then becomes the root.
  ISXMLDocumentPtr document = iInstance.GetFactory().CreateXMLDocument();
  document->SetDocumentElement(iPlaylist->SaveAsXML(document, 0));
  document->SaveToFile(iFilename, true);
}

// Names starting with # belong to nodes such as #text and #comment. Counting them would make
// whitespace between items look like skipped items.
int CountElements(const ISXMLNodePtr& iNode) {
  int count = 0;
  for (auto child : iNode->GetChildNodes()) {
    const std::string name = child->GetNodeName();
    if (!name.empty() && name[0] != '#') ++count;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------- exporters

void TSKPPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                        const IProgressIndicatorPtr&) {
  SavePlaylistXML(Instance(), iPlaylist, iFilename);
}

void TSKPJPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                         const IProgressIndicatorPtr&) {
  // The whole text is built in memory first, so an exception while the playlist is being saved
  // leaves an existing file untouched.
  std::ostringstream text;
  PersistentStorageToJSONStream(iPlaylist->Save(0), text);
  SaveBytesToFileAtomic(iFilename, text.str());
}

// ---------------------------------------------------------------- importers

IPlaylistPtr TSKPPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  // Reading and tag fetching are separate steps so that the importer for exported playlists can
  // complete the file names in between.
  IPlaylistPtr playlist = ReadStoredPlaylist(iFilename);
  TakeFileTagsOfUntitledItems(playlist);
  return playlist;
}

// Has three outcomes: an exception when there is no document or root although nothing failed to
// parse, an empty playlist with the damage noted when nothing could be salvaged, and otherwise the
// loaded playlist, with the damage noted if it was salvaged.
IPlaylistPtr TSKPPlaylistImporter::ReadStoredPlaylist(const std::string& iFilename) {
  const std::string text = ReadText(iFilename);
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  std::string damage;
  ISXMLDocumentPtr document;
  try {
    document = CreateXMLDocFromXML(text);
  } catch (const std::exception& e) {
    // The first parser message is kept because it describes the file itself, and a non-empty text
    // also marks the result as salvaged further down.
    damage = e.what();
    document = SalvagePlaylistXML(text);
  }
  if (!document) {
    if (damage.empty()) throw Exception("Not a playlist file: " + iFilename);
    NoteDamage(iFilename, damage, 0);
    return playlist;
  }
  ISXMLNodePtr root = document->GetDocumentElement();
  if (!root) throw Exception("Not a playlist file: " + iFilename);
  playlist->LoadFromXML(root);
  // Elements the list did not take are found by comparing counts: 12 elements below the root and
  // 10 items in the playlist give a warning about 2. For a salvaged file only the elements that
  // survived the cut are counted.
  const int skipped = CountElements(root) - playlist->GetCount();
  if (skipped > 0)
    AddWarning(std::to_string(skipped) + " item(s) of unknown kind skipped in " + iFilename);
  if (!damage.empty()) {
    // Reported after loading, since only now is the number of rescued items known.
    NoteDamage(iFilename, damage, playlist->GetCount());
  }
  return playlist;
}

IPlaylistPtr TSKPJPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  IPersistentStoragePtr value;
  try {
    // Reading and parsing share one try block but fail differently: a file that cannot be read
    // reaches the caller as an error, while unparsable text gives an empty playlist with the
    // damage noted. The handler for EFileError has to stand first, or the general one would take
    // both.
    value = JSONToPersistentStorage(ReadText(iFilename));
  } catch (const EFileError&) {
    throw;
  } catch (const std::exception& e) {
    NoteDamage(iFilename, e.what(), 0);
    return playlist;
  }
  // Outside the try block, so an exception from Load goes to the caller and is not recorded as
  // file damage.
  playlist->Load(value);
  TakeFileTagsOfUntitledItems(playlist);
  return playlist;
}

IPlaylistPtr TSKDPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  ISXMLNodePtr root = document->GetDocumentElement();
  // The playlist is only one part of a desktop file, so it is looked up by its full path from the
  // document root. There is no salvage here: a parse error goes straight to the caller.
  ISXMLNodePtr node = root ? root->SelectNode("/Skarvel/PlaybackControl/Playlist") : nullptr;
  if (!node) throw Exception("Cannot find playlist in desktop file.");
  playlist->LoadFromXML(node);
  TakeFileTagsOfUntitledItems(playlist);
  return playlist;
}

// ---------------------------------------------------------------- packages

void TSKPXPlaylistImporter::BeginImport(const std::string& iFilename) {
  TBasePlaylistImporter::BeginImport(iFilename);
  // Parsed once per import, so loading the hours and blocks one by one does not read the file
  // again. DoLoadPlaylistPart ignores its file name and relies on this document.
  fDocument = CreateXMLDocFromFile(iFilename);
}

IPlaylistPtr TSKPXPlaylistImporter::DoLoadPlaylist(const std::string& iFilename,
                                                   const IProgressIndicatorPtr& iProgressIndicator) {
  // -1 for both hour and block means no filter, so the parts of the whole package are joined into
  // one playlist.
  return DoLoadPlaylistPart(iFilename, -1, -1, iProgressIndicator);
}

IPlaylistPtr TSKPXPlaylistImporter::DoLoadPlaylistPart(const std::string&, int iHour, int iBlock,
                                                       const IProgressIndicatorPtr&) {
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  std::string query = "/Playlists/Playlist";
  // Hour 14 with block -1 selects /Playlists/Playlist[@Hour="14"]; with block 2 the condition also
  // asks for Block 2. With hour -1 the block is ignored. The numbers are written without leading
  // zeros.
  const std::string hour = std::to_string(iHour), block = std::to_string(iBlock);
  // Package files may give the block as an attribute or as a child element.
  if (iHour != -1 && iBlock == -1)
    query += "[@Hour=\"" + hour + "\"]";
  else if (iHour != -1)
    query += "[@Hour=\"" + hour + "\" and (@Block=\"" + block + "\" or Block=\"" + block + "\")]";
  ISXMLNodePtr root = fDocument ? fDocument->GetDocumentElement() : nullptr;
  if (!root) return result;
  // One bracket around the appends and the tag fetching, so the times are calculated for the
  // finished playlist and not after each part.
  TUpdateScope update(*result);
  for (auto node : root->SelectNodes(query)) {
    IPlaylistPtr part = Instance().GetFactory().CreatePlaylist();
    part->LoadFromXML(node);
    result->Append(part, true);
  }
  TakeFileTagsOfUntitledItems(result);
  // Closed explicitly, so the pending changes are worked off before the playlist is handed out.
  update.End();
  return result;
}

namespace {

// Keeps the trailing separator, so a bare name can be appended directly: C:\Radio\Show.skp has 17
// characters, the name takes 8, and the first 9 remain as C:\Radio\. A name without a folder gives
// an empty string.
std::string FolderWithDelimiter(const std::string& iFilename) {
  const std::string name = ExtractFileNameAnySeparator(iFilename);
  return iFilename.substr(0, iFilename.size() - name.size());
}

}  // namespace

void TSKPEPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                         const IProgressIndicatorPtr& iProgressIndicator) {
  const std::string target = FolderWithDelimiter(iFilename);
  // The export rewrites file names and clears database references, so it works on a clone and the
  // caller's playlist keeps its own.
  auto copy = std::dynamic_pointer_cast<IPlaylist>(iPlaylist->Clone());
  // A set, so a file that several items use is copied once and counts as one progress step.
  std::set<std::string> files;
  copy->Traverse([&](const IPlaylistItemPtr& iItem) {
    // Cleared before the file test, so items without a file lose their database reference as well.
    iItem->SetDatabase("");
    iItem->SetDatabaseID("");
    IFilePlaylistItemPtr file = iItem->AsFile();
    // Items whose location is not a plain file keep their name unchanged and nothing is copied for
    // them.
    if (!file || GetFileLocationKind(file->GetFilename()) != flkFile) return;
    const std::string name = file->GetFilename();
    // A file that already lies in the target folder need not be copied, but its item still gets
    // the bare name below.
    if (FolderWithDelimiter(name) != target) files.insert(name);
    file->SetFilename(ExtractFileNameAnySeparator(name));
  });

  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(files.size()), rmNumber);
  for (const std::string& source : files) {
    const std::string bare = ExtractFileNameAnySeparator(source);
    progress->SetCurrentItem(bare);
    // Repeats until the copy succeeds or the user ignores the error; a retry simply falls through
    // to the next round. Abort throws before the playlist is written, and files copied up to then
    // stay in the target folder.
    for (;;) {
      try {
        CopyFileOrRaise(source, target + bare, true);
        break;
      } catch (const std::exception& e) {
        const TAbortRetryIgnore answer =
            progress->QueryAbortRetryIgnore("Error copying " + source + " to " + target + bare + ": " + e.what());
        if (answer == ariAbort) throw Exception("Process aborted.");
        if (answer == ariIgnore) break;
      }
    }
    // Ignored files are stepped over too, so the progress reaches its total.
    progress->StepIt();
  }
  // Written last, once each copy has succeeded or been ignored.
  SavePlaylistXML(Instance(), copy, iFilename);
}

IPlaylistPtr TSKPEPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  // Skips the tag fetching of a normal load, because the stored names have no folder yet and the
  // files would not be found by them.
  IPlaylistPtr playlist = ReadStoredPlaylist(iFilename);
  const std::string folder = FolderWithDelimiter(iFilename);
  playlist->Traverse([&](const IPlaylistItemPtr& iItem) {
    IFilePlaylistItemPtr file = iItem->AsFile();
    if (file && GetFileLocationKind(file->GetFilename()) == flkFile) file->SetFilename(folder + file->GetFilename());
  });
  TakeFileTagsOfUntitledItems(playlist);
  return playlist;
}

// ---------------------------------------------------------------- classes

bool TPlaylistStorageClass::SupportsExtension(const std::string& iExtension) {
  // Only A to Z are folded and only on the argument, so registered extensions must be lower case
  // and without a dot: SKP matches skp, .skp does not.
  std::string lower = iExtension;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(fExtensions.begin(), fExtensions.end(), lower) != fExtensions.end();
}

IStringsPtr TPlaylistStorageClass::GetFileFilter() {
  auto result = TStringsAdapter::Create();
  // One entry per extension in the form name=pattern, for example Playlist (*.skp)=*.skp; a format
  // with two extensions gives two entries with the same description.
  for (const std::string& ext : fExtensions) result->Add(fDescription + " (*." + ext + ")=*." + ext);
  return result;
}

IStringsPtr TPlaylistStorageClass::GetExtensions() {
  auto result = TStringsAdapter::Create();
  for (const std::string& ext : fExtensions) result->Add(ext);
  return result;
}

// Importers and exporters are registered under separate interface IDs, so the same format ID, such
// as SKP, can stand in both groups. An extension does not identify a format: m3u is claimed by
// three importers and two exporters.
void RegisterOwnPlaylistFormats(TFactoryRegistry& iFactory) {
  // Builds only the description of a format together with its creator function; registering
  // creates no importer or exporter.
  const auto storage = [](const char* iID, const char* iDescription, std::vector<std::string> iExtensions,
                          TPlaylistStorageClass::TCreator iCreator) {
    return std::make_shared<TPlaylistStorageClass>(iID, iDescription, std::move(iExtensions), std::move(iCreator));
  };
  iFactory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                         storage("SKP", "Playlist", {"skp"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPPlaylistImporter>(i); }));
  iFactory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                         storage("SKPJ", "Playlist (JSON)", {"skpj", "json"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPJPlaylistImporter>(i); }));
  iFactory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                         storage("SKD", "Desktop", {"skd", "skt"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKDPlaylistImporter>(i); }));
  iFactory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                         storage("SKPX", "Playlist Package", {"skpx"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPXPlaylistImporter>(i); }));
  iFactory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                         storage("SPKEImport", "Export Playlist", {"skpe"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPEPlaylistImporter>(i); }));
  // Captures the factory and the storage helper by reference, which holds because it is called
  // only within this function and not stored.
  const auto importer = [&](const char* iID, const char* iDescription, std::vector<std::string> iExtensions,
                            TPlaylistStorageClass::TCreator iCreator) {
    iFactory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                           storage(iID, iDescription, std::move(iExtensions), std::move(iCreator)));
  };
  importer("M3U", "M3U Playlist", {"m3u"},
           [](IInstanceData& i) { return CreateInstanceObject<TM3UPlaylistImporter>(i); });
  // Also lists m3u, so that a playlist with that extension can be read by this importer as well;
  // the matching exporter below offers m3u8 only.
  importer("M3U8", "M3U8 Playlist", {"m3u8", "m3u"},
           [](IInstanceData& i) { return CreateInstanceObject<TM3U8PlaylistImporter>(i); });
  importer("M3UUrlEncoded", "M3U Playlist (URL-encoded/VLC3)", {"m3u"},
           [](IInstanceData& i) { return CreateInstanceObject<TUrlEncodedM3UPlaylistImporter>(i); });
  importer("CSV", "CSV file", {"csv"}, [](IInstanceData& i) { return CreateInstanceObject<TCSVPlaylistImporter>(i); });
  importer("Zara", "ZaraStudio Playlist", {"lst"},
           [](IInstanceData& i) { return CreateInstanceObject<TZaraPlaylistImporter>(i); });
  iFactory.RegisterClass(IPlaylistExporter::IID,
                         storage("SKP", "Playlist", {"skp"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPPlaylistExporter>(i); }));
  iFactory.RegisterClass(IPlaylistExporter::IID,
                         storage("SKPJ", "Playlist (JSON)", {"skpj", "json"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPJPlaylistExporter>(i); }));
  iFactory.RegisterClass(IPlaylistExporter::IID,
                         storage("SKPEExport", "Export Playlist", {"skpe"},
                                 [](IInstanceData& i) { return CreateInstanceObject<TSKPEPlaylistExporter>(i); }));
  // Counterpart of the importer helper for the export side. HTML and custom text are registered
  // for export only, while desktop, package, CSV and ZaraStudio files are registered for import
  // only.
  const auto exporter = [&](const char* iID, const char* iDescription, std::vector<std::string> iExtensions,
                            TPlaylistStorageClass::TCreator iCreator) {
    iFactory.RegisterClass(IPlaylistExporter::IID,
                           storage(iID, iDescription, std::move(iExtensions), std::move(iCreator)));
  };
  exporter("M3U", "M3U Playlist", {"m3u"}, [](IInstanceData& i) { return CreateInstanceObject<TM3UPlaylistExporter>(i); });
  exporter("ExtM3U", "Extended M3U Playlist", {"m3u"},
           [](IInstanceData& i) { return CreateInstanceObject<TExtM3UPlaylistExporter>(i); });
  exporter("M38U", "M3U8 Playlist", {"m3u8"},
           [](IInstanceData& i) { return CreateInstanceObject<TM3U8PlaylistExporter>(i); });
  exporter("HTML", "Printable HTML", {"html"},
           [](IInstanceData& i) { return CreateInstanceObject<THTMLPlaylistExporter>(i); });
  exporter("ExtHTML", "Printable HTML (Extended)", {"html"},
           [](IInstanceData& i) { return CreateInstanceObject<TExtHTMLPlaylistExporter>(i); });
  exporter("CustomText", "Custom Text File", {"txt"},
           [](IInstanceData& i) { return CreateInstanceObject<TCustomTextPlaylistExporter>(i); });
}

}  // namespace skarvel
